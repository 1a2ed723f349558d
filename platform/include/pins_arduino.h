// The controller's pins: relays, their status lights and the analog inputs.
#pragma once

#include <stdint.h>

// Pin numbers for the relays, their lights and the analog inputs, for use with the core's pin
// functions.
#define NUM_ANALOG_INPUTS (8u)

#define LED_D0 (7u)
// The lights are not numbered in sequence (7, 9, 8, 153), so look them up by name or table, not as
// LED_D0 + n; the relays run 0 to 3.
#define LED_D1 (9u)
#define LED_D2 (8u)
#define LED_D3 (153u)
#define LED_RELAY1 LED_D0
#define LED_RELAY2 LED_D1
#define LED_RELAY3 LED_D2
#define LED_RELAY4 LED_D3

#define PIN_A0 (15u)
#define PIN_A1 (16u)
#define PIN_A2 (17u)
#define PIN_A3 (18u)
#define PIN_A4 (19u)
#define PIN_A5 (20u)
#define PIN_A6 (21u)
#define PIN_A7 (22u)

static const uint8_t A0 = PIN_A0;
static const uint8_t A1 = PIN_A1;
static const uint8_t A2 = PIN_A2;
static const uint8_t A3 = PIN_A3;
static const uint8_t A4 = PIN_A4;
static const uint8_t A5 = PIN_A5;
static const uint8_t A6 = PIN_A6;
static const uint8_t A7 = PIN_A7;

#define D0 (0u)
#define D1 (1u)
#define D2 (2u)
#define D3 (3u)

#define RELAY1 (D0)
#define RELAY2 (D1)
#define RELAY3 (D2)
#define RELAY4 (D3)
