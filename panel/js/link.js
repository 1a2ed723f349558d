// The page's one line to the controller: a serial queue of HTTP requests to its /json endpoint,
// with the periodic reports, back-off while it does not answer, and the connection state.
(function () {
  'use strict';

  const REQUEST_TIMEOUT_MS = 6000; // the controller itself gives up on a request after 5 s
  const BACKOFF_START_MS = 1000;
  const BACKOFF_MAX_MS = 8000;

  function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  // Sends one JSON command; resolves to {ok, status, text, json, error}, never rejects.
  async function post(base, body) {
    const ctl = new AbortController();
    const timer = setTimeout(() => ctl.abort(), REQUEST_TIMEOUT_MS);
    try {
      const res = await fetch(base.replace(/\/+$/, '') + '/json', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body,
        cache: 'no-store',
        signal: ctl.signal,
      });
      const text = await res.text();
      let json;
      try {
        json = JSON.parse(text);
      } catch (e) {
        json = undefined;
      }
      const httpError = json && typeof json === 'object' && json !== null && json.HTTP_ERROR;
      const jsonError = json && typeof json === 'object' && json !== null && json.JSON_ERROR;
      let error = null;
      if (!res.ok) error = 'HTTP ' + res.status + ': ' + text.trim();
      else if (httpError) error = 'controller: ' + httpError;
      else if (jsonError) error = 'controller: ' + jsonError;
      else if (json === undefined) error = 'not JSON: ' + text.slice(0, 120);
      return { ok: !error, status: res.status, text, json, error, answered: true };
    } catch (e) {
      const error = e.name === 'AbortError' ? 'no answer within ' + REQUEST_TIMEOUT_MS / 1000 + ' s'
                                            : 'no connection (' + e.message + ')';
      return { ok: false, status: 0, text: '', json: undefined, error, answered: false };
    } finally {
      clearTimeout(timer);
    }
  }

  class Link {
    // polls: [{select, periodMs}]; onReport(select, json); onState(state, detail)
    constructor(polls, onReport, onState) {
      this.base = '';
      this.polls = polls.map((p) => Object.assign({ due: 0 }, p));
      this.onReport = onReport;
      this.onState = onState;
      this.commands = [];
      this.state = 'connecting';
      this.backoffMs = 0;
      this.retryAt = 0;
      this.wake = null;
      this.generation = 0;
      this.requests = 0;
    }

    setAddress(base) {
      this.base = base;
      this.generation++;
      this.backoffMs = 0;
      this.retryAt = 0;
      for (const p of this.polls) p.due = 0;
      this.setState('connecting', base);
      this.kick();
    }

    start() {
      if (!this.running) {
        this.running = true;
        this.loop();
      }
    }

    // Queues a command ahead of the polls; resolves to the reply of post().
    command(body) {
      return new Promise((resolve) => {
        this.commands.push({ body, resolve });
        this.kick();
      });
    }

    // Makes a report due at once (after a command that changes it).
    refresh(select) {
      for (const p of this.polls) if (!select || p.select === select) p.due = 0;
      this.kick();
    }

    kick() {
      if (this.wake) {
        const w = this.wake;
        this.wake = null;
        w();
      }
    }

    setState(state, detail) {
      this.state = state;
      this.onState(state, detail);
    }

    nextPoll(now) {
      let best = null;
      for (const p of this.polls) if (p.due <= now && (!best || p.due < best.due)) best = p;
      return best;
    }

    async idle(ms) {
      await Promise.race([sleep(ms), new Promise((resolve) => (this.wake = resolve))]);
      this.wake = null;
    }

    async loop() {
      for (;;) {
        const now = Date.now();
        if (!this.base) {
          await this.idle(1000);
          continue;
        }
        if (this.commands.length) {
          const c = this.commands.shift();
          const gen = this.generation;
          const r = await this.exchange(c.body);
          if (gen === this.generation) this.account(r);
          c.resolve(r);
          continue;
        }
        if (this.retryAt > now) {
          await this.idle(this.retryAt - now);
          continue;
        }
        // While the controller is silent only the operating group probes for it.
        const p = this.state === 'offline' ? this.polls[0] : this.nextPoll(now);
        if (!p) {
          const next = Math.min(...this.polls.map((q) => q.due));
          await this.idle(Math.max(10, next - now));
          continue;
        }
        const gen = this.generation;
        const r = await this.exchange(JSON.stringify({ GET: p.select }));
        if (gen !== this.generation) continue;
        p.due = Date.now() + p.periodMs;
        this.account(r);
        if (r.ok) this.onReport(p.select, r.json);
      }
    }

    async exchange(body) {
      this.requests++;
      return post(this.base, body);
    }

    account(r) {
      if (r.answered) {
        this.backoffMs = 0;
        this.retryAt = 0;
        if (this.state !== 'online') this.setState('online', this.base);
        return;
      }
      this.backoffMs = this.backoffMs ? Math.min(this.backoffMs * 2, BACKOFF_MAX_MS) : BACKOFF_START_MS;
      this.retryAt = Date.now() + this.backoffMs;
      this.setState('offline', r.error + '; retry in ' + Math.round(this.backoffMs / 1000) + ' s');
    }
  }

  window.QeloLink = { Link, post };
})();
