// Build-time configuration of the controller.
#pragma once

#define NUM_STATIONS 4

// Ethernet use, chosen at build time.
#define QELO_ETH_MODE_NONE 0
#define QELO_ETH_MODE_RAW_TCP_JSON 1
#define QELO_ETH_MODE_HTTP_JSON 2
#define QELO_ETH_MODE_OPC_UA 3

#ifndef QELO_ETHERNET_MODE
#define QELO_ETHERNET_MODE QELO_ETH_MODE_HTTP_JSON
#endif

#define QELO_ETH_USES_COMMS_POLLER                     \
  (QELO_ETHERNET_MODE == QELO_ETH_MODE_RAW_TCP_JSON || \
   QELO_ETHERNET_MODE == QELO_ETH_MODE_HTTP_JSON)
#define QELO_ETH_USES_OPC_UA (QELO_ETHERNET_MODE == QELO_ETH_MODE_OPC_UA)
