// The lockstep bus between the controller image on the emulated Cortex-M7 and the twin.
//
// Two mailboxes in the shared PSRAM (a file both QEMU and the twin map), one per direction. The
// sender fills its mailbox and raises its seq last; the receiver watches seq for a short while
// and, when nothing came, says it is asleep and waits for a doorbell byte on UART1, which the
// sender rings only for a receiver that said so (the twin also looks again, and rings a sleeping
// target again, after each millisecond it waits, so a doorbell lost in between is late, never
// missed). The twin
// sends a command (run setup, run one scan at t ms, read an accessor); while the target carries it
// out, every platform operation is one request from the target and one answer from the twin; the
// target ends the command with OpDone. Numbers are little-endian, as both sides are. The
// operations, the accessors and their payloads are the lists of bus_operations.h, typed below.
// Shared by the target layer (C++14, no exceptions or RTTI) and the twin (C++17).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <tuple>
#include <type_traits>
#include <utility>

#include "bus_operations.h"

namespace qbus {

const uint32_t kPsramBase = 0x60000000u;
const uint32_t kPsramSize = 16u * 1024u * 1024u;
const uint32_t kMailboxSize = 0x10000u;
const uint32_t kToTargetOffset = 0;           // twin -> target
const uint32_t kToTwinOffset = kMailboxSize;  // target -> twin
const uint32_t kMagic = 0x51425553u;          // "QBUS"

struct Mailbox {
  uint32_t magic;
  uint32_t seq;       // raised by the sender for each message
  uint32_t op;        // command, request or answer code
  uint32_t millis;    // the twin's millis() when it answers or commands; unused target -> twin
  uint32_t length;    // bytes used in data
  uint32_t asleep;    // set by the receiver of this mailbox while it waits for a doorbell
  uint32_t ackEpoch;  // twin -> target: the I2C bus's acknowledge epoch (platform/host/i2c.h)
  uint8_t data[kMailboxSize - 28];
};
const uint32_t kMaxPayload = sizeof(Mailbox::data);

// Commands, twin -> target; each ends with OpDone from the target.
// Setup runs setup(), Loop one scan, Accessor reads or writes one contract accessor, Stats
// answers the stack high-water mark, the heap peak and how often the target slept.
enum Command : uint32_t {
#define QBUS_CMD_CODE(name, code, ...) Cmd##name = code,
  QBUS_COMMANDS(QBUS_CMD_CODE)
#undef QBUS_CMD_CODE
};

// Requests, target -> twin. One message holds a batch of records (u32 op, u32 length, payload):
// operations without a result posted since the last request, then the request itself (or OpDone,
// OpHalt), which alone is answered (OpAnswer with its results). The platform's operations and
// their payloads are the list in bus_operations.h.
enum Op : uint32_t {
  OpDone = 100,  // the command is done; payload: its results
  OpHalt,        // the target stopped (fault, abort, failed assertion, exit); payload: text
  OpAnswer,      // twin -> target: answer to a request
  OpFlush,       // nothing: sends the posted operations before it
#define QBUS_OP_CODE(name, code, ...) Op##name = code,
  QBUS_OPERATIONS(QBUS_OP_CODE)
#undef QBUS_OP_CODE
};

// Module handle kinds.
enum HandleKind : uint8_t { KindBase = 0, KindAnalog, KindDigital, KindStSolid, KindMech };

// Little-endian writer and reader over a mailbox's data; overruns are noticed, never made.
class Writer {
 public:
  Writer(uint8_t* buf, uint32_t cap) : buf_(buf), cap_(cap), len_(0), over_(false) {}
  template <typename T>
  Writer& put(T v) {
    return bytes(&v, sizeof v);
  }
  Writer& bytes(const void* p, uint32_t n) {
    if (n > cap_ - len_) {
      over_ = true;
      return *this;
    }
    if (n) memcpy(buf_ + len_, p, n);
    len_ += n;
    return *this;
  }
  // A length-prefixed text.
  Writer& text(const char* s) {
    const uint32_t n = s ? static_cast<uint32_t>(strlen(s)) : 0;
    put<uint32_t>(n);
    return bytes(s, n);
  }
  uint32_t length() const { return len_; }
  bool overflowed() const { return over_; }

 private:
  uint8_t* buf_;
  uint32_t cap_;
  uint32_t len_;
  bool over_;
};

class Reader {
 public:
  Reader(const uint8_t* buf, uint32_t len) : buf_(buf), len_(len), pos_(0), bad_(false) {}
  template <typename T>
  T get() {
    T v{};
    if (sizeof v > len_ - pos_) {
      bad_ = true;
      pos_ = len_;
      return v;
    }
    memcpy(&v, buf_ + pos_, sizeof v);
    pos_ += sizeof v;
    return v;
  }
  // n bytes in place, or null when fewer remain.
  const uint8_t* bytes(uint32_t n) {
    if (n > len_ - pos_) {
      bad_ = true;
      pos_ = len_;
      return nullptr;
    }
    const uint8_t* p = buf_ + pos_;
    pos_ += n;
    return p;
  }
  uint32_t remaining() const { return len_ - pos_; }
  bool bad() const { return bad_; }

 private:
  const uint8_t* buf_;
  uint32_t len_;
  uint32_t pos_;
  bool bad_;
};

}  // namespace qbus

namespace qbus {

// Contract accessors read over the bus (CmdAccessor: u8 code, then its arguments; the list in
// bus_operations.h).
enum Accessor : uint8_t {
#define QBUS_ACC_CODE(name, code, ...) Acc##name = code,
  QBUS_ACCESSORS(QBUS_ACC_CODE)
#undef QBUS_ACC_CODE
};

}  // namespace qbus

// ---------------------------------------------------------------- typed operations
// Each operation of the lists is a type (qbus::op::Delay, qbus::acc::Stations, ...) that knows its
// code, its argument types and its result types. The sender writes its arguments with
// putArguments<Op>, which takes exactly the listed types in the listed order (anything else does
// not compile); the receiver reads them with serveWith<Op>, which calls a handler of exactly the
// listed signature (none: it does not compile), and writes its results, which the sender reads
// with getResult<Op>.
namespace qbus {

// Bytes and texts travel as u32 length, then the bytes; decoded in place (valid while the message
// is).
struct Blob {
  const uint8_t* data;
  uint32_t size;
};
struct Text {
  const char* data;
  uint32_t size;
};
struct Mac {
  uint8_t bytes[6];
};
// A module handle: the fields the module objects hold, so the twin rebuilds the same handle.
struct ModuleHandle {
  uint8_t kind;  // HandleKind
  bool bound;    // it names a controller
  uint8_t index;
  uint8_t address;
  int32_t type;
};

// How one value travels, and its name in the layout table.
template <typename T>
struct Codec {
  static_assert(std::is_arithmetic<T>::value, "no bus encoding for this type");
  static void put(Writer& w, const T& v) { w.put<T>(v); }
  static T get(Reader& r) { return r.get<T>(); }
};
template <>
struct Codec<bool> {
  static void put(Writer& w, bool v) { w.put<uint8_t>(v ? 1 : 0); }
  static bool get(Reader& r) { return r.get<uint8_t>() != 0; }
};
template <>
struct Codec<Blob> {
  static void put(Writer& w, const Blob& v) {
    w.put<uint32_t>(v.size);
    w.bytes(v.data, v.size);
  }
  static Blob get(Reader& r) {
    const uint32_t n = r.get<uint32_t>();
    const uint8_t* p = r.bytes(n);
    return p ? Blob{p, n} : Blob{nullptr, 0};
  }
};
template <>
struct Codec<Text> {
  static void put(Writer& w, const Text& v) {
    Codec<Blob>::put(w, Blob{reinterpret_cast<const uint8_t*>(v.data), v.size});
  }
  static Text get(Reader& r) {
    const Blob b = Codec<Blob>::get(r);
    return Text{reinterpret_cast<const char*>(b.data), b.size};
  }
};
template <>
struct Codec<Mac> {
  static void put(Writer& w, const Mac& v) { w.bytes(v.bytes, sizeof v.bytes); }
  static Mac get(Reader& r) {
    Mac m = {{0, 0, 0, 0, 0, 0}};
    const uint8_t* p = r.bytes(sizeof m.bytes);
    if (p) memcpy(m.bytes, p, sizeof m.bytes);
    return m;
  }
};
template <>
struct Codec<ModuleHandle> {
  static void put(Writer& w, const ModuleHandle& v) {
    w.put<uint8_t>(v.kind).put<uint8_t>(v.bound ? 1 : 0).put<uint8_t>(v.index);
    w.put<uint8_t>(v.address).put<int32_t>(v.type);
  }
  static ModuleHandle get(Reader& r) {
    ModuleHandle h;
    h.kind = r.get<uint8_t>();
    h.bound = r.get<uint8_t>() != 0;
    h.index = r.get<uint8_t>();
    h.address = r.get<uint8_t>();
    h.type = r.get<int32_t>();
    return h;
  }
};

// A scalar with a name of its own, where an operation would otherwise take two arguments of one
// type: it travels as the scalar, and a call that gives such arguments in another order does not
// compile.
template <typename T, typename Tag>
struct Named {
  T value;
};
template <typename T, typename Tag>
struct Codec<Named<T, Tag>> {
  static void put(Writer& w, const Named<T, Tag>& v) { Codec<T>::put(w, v.value); }
  static Named<T, Tag> get(Reader& r) { return Named<T, Tag>{Codec<T>::get(r)}; }
};
namespace arg {
#define QBUS_NAMED(name, type) \
  struct name##Tag;            \
  using name = Named<type, name##Tag>;
QBUS_NAMED(Mode, int32_t)              // pinMode's mode
QBUS_NAMED(Level, int32_t)             // digitalWrite's level
QBUS_NAMED(Status, uint8_t)            // an I2C write's status
QBUS_NAMED(HasBuffer, bool)            // kv_get was given a buffer
QBUS_NAMED(WantsSize, bool)            // kv_get was given a place for the size
QBUS_NAMED(AdcType, uint8_t)           // OaAdcType_t
QBUS_NAMED(PullDown, bool)             // ADC channel options
QBUS_NAMED(Rejection, bool)            //
QBUS_NAMED(Diagnostic, bool)           //
QBUS_NAMED(Milliamps, uint8_t)         //
QBUS_NAMED(DacType, uint8_t)           // OaDacType_t
QBUS_NAMED(LimitCurrent, bool)         // DAC channel options
QBUS_NAMED(Slew, bool)                 //
QBUS_NAMED(SlewRate, uint8_t)          // OaDacSlewRate_t
QBUS_NAMED(Period, uint32_t)           // PWM period, microseconds
QBUS_NAMED(Pulse, uint32_t)            // PWM pulse, microseconds
QBUS_NAMED(OutputLevel, uint8_t)       // a digital module output's PinStatus
QBUS_NAMED(Ip, uint32_t)               // Ethernet.begin's addresses and timeouts
QBUS_NAMED(Dns, uint32_t)              //
QBUS_NAMED(Gateway, uint32_t)          //
QBUS_NAMED(Subnet, uint32_t)           //
QBUS_NAMED(Timeout, uint32_t)          //
QBUS_NAMED(ResponseTimeout, uint32_t)  //
QBUS_NAMED(Index, uint8_t)             // a module's place in the chain
QBUS_NAMED(Address, uint8_t)           // a module's I2C address
QBUS_NAMED(Modules, uint8_t)           // how many modules the chain holds
QBUS_NAMED(StackUsed, uint32_t)        // the image's stack high-water mark, bytes
QBUS_NAMED(StackSize, uint32_t)        // its stack, bytes
QBUS_NAMED(HeapPeak, uint32_t)         // its heap peak, bytes
QBUS_NAMED(Sleeps, uint32_t)           // how often it slept on the doorbell
#undef QBUS_NAMED
}  // namespace arg

template <typename... T>
struct Types {};

// True when no type of the list is there twice.
template <typename T, typename... R>
struct Among : std::false_type {};
template <typename T, typename U, typename... R>
struct Among<T, U, R...>
    : std::integral_constant<bool, std::is_same<T, U>::value || Among<T, R...>::value> {};
template <typename... T>
struct Distinct : std::true_type {};
template <typename T, typename... R>
struct Distinct<T, R...>
    : std::integral_constant<bool, !Among<T, R...>::value && Distinct<R...>::value> {};
template <typename... T>
constexpr bool distinctTypes(Types<T...>) {
  return Distinct<T...>::value;
}

// How the target sends an operation.
enum Sent : uint8_t { Posted, Asked, Either };
// The platform library that serves it on the twin.
enum Library : uint8_t {
  LibCore,
  LibSerial,
  LibWire,
  LibStore,
  LibWatchdog,
  LibExpansion,
  LibNetwork,
  LibContract
};

// A library as a type, to pick its server.
template <Library L>
struct LibraryTag {};

// Void, the one result, or a tuple of them.
template <typename... R>
struct ResultOf {
  using type = std::tuple<R...>;
};
template <>
struct ResultOf<> {
  using type = void;
};
template <typename R>
struct ResultOf<R> {
  using type = R;
};

// Names of the arguments or results, comma-separated (a remark in parentheses may hold commas):
// one per type.
constexpr unsigned countNames(const char* s) {
  unsigned n = *s ? 1 : 0;
  int depth = 0;
  for (; *s; ++s) {
    depth += *s == '(' ? 1 : *s == ')' ? -1 : 0;
    n += *s == ',' && depth == 0 ? 1 : 0;
  }
  return n;
}

template <uint32_t C, Sent S, Library L, typename Args, typename Results>
struct Operation;
template <uint32_t C, Sent S, Library L, typename... A, typename... R>
struct Operation<C, S, L, Types<A...>, Types<R...>> {
  static constexpr uint32_t code = C;
  static constexpr Sent sent = S;
  static constexpr Library library = L;
  using Arguments = Types<A...>;
  using Results = Types<R...>;
  using Result = typename ResultOf<R...>::type;
};

#define QBUS_UNPAREN(...) __VA_ARGS__
#define QBUS_DECLARE(name, code, sent, library, args, argNames, results, resNames)            \
  struct name : Operation<code, sent, Lib##library, Types<QBUS_UNPAREN args>,                 \
                          Types<QBUS_UNPAREN results>> {                                      \
    static constexpr const char* label = #name;                                               \
    static constexpr const char* argumentNames = argNames;                                    \
    static constexpr const char* resultNames = resNames;                                      \
  };                                                                                          \
  static_assert(countNames(argNames) == countTypes(Types<QBUS_UNPAREN args>()),               \
                #name ": one argument name per type");                                        \
  static_assert(countNames(resNames) == countTypes(Types<QBUS_UNPAREN results>()),            \
                #name ": one result name per type");                                          \
  static_assert(distinctTypes(Types<QBUS_UNPAREN args>()),                                    \
                #name ": two arguments of one type (give one a name of its own, qbus::arg)"); \
  static_assert(distinctTypes(Types<QBUS_UNPAREN results>()),                                 \
                #name ": two results of one type (give one a name of its own, qbus::arg)");

template <typename... T>
constexpr unsigned countTypes(Types<T...>) {
  return sizeof...(T);
}

namespace op {
QBUS_OPERATIONS(QBUS_DECLARE)
}  // namespace op
namespace acc {
QBUS_ACCESSORS(QBUS_DECLARE)
}  // namespace acc
namespace cmd {
QBUS_COMMANDS(QBUS_DECLARE)
}  // namespace cmd

// No code twice in a list.
constexpr bool distinct(const uint32_t* codes, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = i + 1; j < n; ++j) {
      if (codes[i] == codes[j]) return false;
    }
  }
  return true;
}
#define QBUS_CODE_OF(name, code, ...) code,
constexpr uint32_t kOperationCodes[] = {QBUS_OPERATIONS(QBUS_CODE_OF)};
constexpr uint32_t kAccessorCodes[] = {QBUS_ACCESSORS(QBUS_CODE_OF)};
constexpr uint32_t kCommandCodes[] = {QBUS_COMMANDS(QBUS_CODE_OF)};
#undef QBUS_CODE_OF
static_assert(distinct(kOperationCodes, sizeof kOperationCodes / sizeof kOperationCodes[0]),
              "two operations share a code");
static_assert(distinct(kAccessorCodes, sizeof kAccessorCodes / sizeof kAccessorCodes[0]),
              "two accessors share a code");
static_assert(distinct(kCommandCodes, sizeof kCommandCodes / sizeof kCommandCodes[0]),
              "two commands share a code");
static_assert(kOperationCodes[0] > OpFlush, "operation codes start after the bus's own");

// Writes an operation's arguments: exactly its listed types, in its listed order.
template <typename Op, typename... A>
void putArguments(Writer& w, const A&... a) {
  static_assert(std::is_same<Types<A...>, typename Op::Arguments>::value,
                "arguments differ from the operation's list (order or type)");
  const int order[] = {0, (Codec<A>::put(w, a), 0)...};
  (void)order;
}

template <typename... T, size_t... I>
void putAll(Writer& w, const std::tuple<T...>& v, std::index_sequence<I...>) {
  const int order[] = {0, (Codec<T>::put(w, std::get<I>(v)), 0)...};
  (void)order;
}

// An operation's results, read or written.
template <typename Results>
struct ResultCodec;
template <>
struct ResultCodec<Types<>> {
  static void get(Reader&) {}
};
template <typename R>
struct ResultCodec<Types<R>> {
  static void put(Writer& w, const R& v) { Codec<R>::put(w, v); }
  static R get(Reader& r) { return Codec<R>::get(r); }
};
template <typename R0, typename R1, typename... R>
struct ResultCodec<Types<R0, R1, R...>> {
  using Tuple = std::tuple<R0, R1, R...>;
  static void put(Writer& w, const Tuple& v) {
    putAll(w, v, std::index_sequence_for<R0, R1, R...>());
  }
  // Braced: read left to right.
  static Tuple get(Reader& r) {
    return Tuple{Codec<R0>::get(r), Codec<R1>::get(r), Codec<R>::get(r)...};
  }
};

template <typename Op>
typename Op::Result getResult(Reader& r) {
  return ResultCodec<typename Op::Results>::get(r);
}
template <typename Op>
void putResult(Writer& w, const typename Op::Result& v) {
  ResultCodec<typename Op::Results>::put(w, v);
}

// The handler of an operation in a server S: exactly Result S::on(Op, arguments...).
template <typename Op, typename S, typename Args = typename Op::Arguments>
struct HandlerOf;
template <typename Op, typename S, typename... A>
struct HandlerOf<Op, S, Types<A...>> {
  using type = typename Op::Result (S::*)(Op, A...);
};
template <typename Op, typename S, typename = void>
struct HasHandler : std::false_type {};
template <typename Op, typename S>
struct HasHandler<Op, S,
                  decltype(static_cast<void>(static_cast<typename HandlerOf<Op, S>::type>(&S::on)))>
    : std::true_type {};

template <typename Op, typename S, typename Result = typename Op::Result>
struct Invoke {
  template <typename... A>
  static void run(S& s, Writer& w, A&&... a) {
    ResultCodec<typename Op::Results>::put(
        w, (s.*static_cast<typename HandlerOf<Op, S>::type>(&S::on))(Op(), std::forward<A>(a)...));
  }
};
template <typename Op, typename S>
struct Invoke<Op, S, void> {
  template <typename... A>
  static void run(S& s, Writer&, A&&... a) {
    (s.*static_cast<typename HandlerOf<Op, S>::type>(&S::on))(Op(), std::forward<A>(a)...);
  }
};

template <typename Op, typename S, typename... A, size_t... I>
void serveArguments(S& s, std::tuple<A...>& args, Writer& w, std::index_sequence<I...>) {
  Invoke<Op, S>::run(s, w, std::get<I>(args)...);
}

template <typename Op, typename S, typename... A>
void serveTyped(S& s, Reader& r, Writer& w, Types<A...>) {
  std::tuple<A...> args{Codec<A>::get(r)...};  // braced: read left to right
  serveArguments<Op>(s, args, w, std::index_sequence_for<A...>());
}

// Reads an operation's arguments, calls the server's handler and writes its results.
template <typename Op, typename S>
void serveWith(S& s, Reader& r, Writer& w) {
  static_assert(HasHandler<Op, S>::value,
                "the server has no handler of the operation's exact signature");
  serveTyped<Op>(s, r, w, typename Op::Arguments());
}

}  // namespace qbus
