// Generated from protocol/key_table.cpp by qelo-protocol-doc: do not edit by hand.
// docs/protocol.schema.json, as a script so that the page reads it from disk too.
window.QELO_PROTOCOL_SCHEMA = {
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "$id": "protocol.schema.json",
  "title": "Controller command protocol",
  "description": "Generated from protocol/key_table.cpp by qelo-protocol-doc: do not edit by hand. A command line is $defs/command; every reply body is $defs/reply: {\"OK\":1}, an error, a report group ($defs/report/<group>), one key ($defs/keyReply) or null; $defs/value/<key> is what a report gives for each key, readings with their valid range and what the controller does outside it. x-unit, x-stored, x-apply (the place in the apply order), x-station-key (a per-station key with %d for the station) and x-sets (the per-station keys an all-stations key sets) come from the key table; x-modes (what each station mode does: regulates, feeds-to-limit, drives, pulse-test) from the station mode table.",
  "$ref": "#/$defs/command",
  "$defs": {
    "command": {
      "description": "one command line",
      "type": "object",
      "properties": {
        "id": {
          "type": "string",
          "description": "action family",
          "enum": [
            "motion",
            "ids",
            "actuator",
            "stepper",
            "sprayPump",
            "drainPump"
          ]
        },
        "cmd": {
          "type": "string",
          "description": "action within the family"
        },
        "axis": {
          "type": "integer",
          "description": "station number of ids, sprayPump and drainPump"
        },
        "value": {
          "type": "integer",
          "description": "half-width of the trim window, %"
        },
        "GET": {
          "type": "string",
          "description": "report selector",
          "enum": [
            "OP_SETTINGS",
            "STN_SETTINGS",
            "INI_SETTINGS",
            "SYS_SETTINGS",
            "PB_STATES",
            "ALL",
            "StationID1",
            "Station1_MODE",
            "Pressure1_SETPOINT",
            "Flow1_SETPOINT",
            "FluidTemperature1_SETPOINT",
            "P1_SETPOINT",
            "I1_SETPOINT",
            "PID_TRIM_LO1_SETPOINT",
            "PID_TRIM_HI1_SETPOINT",
            "Pressure1_STATE",
            "InputPumpSpeed1_STATE",
            "OutputPumpSpeed1_STATE",
            "AUXHeaterTemperature1_STATE",
            "FluidTemperature1_STATE",
            "AUXHeater1_STATE",
            "MainHeaterTemperature1_STATE",
            "MainHeater1_STATE",
            "LiftUpSwitch1_STATE",
            "LiftWipeSwitch1_STATE",
            "LiftDownSwitch1_STATE",
            "StepperHomeSwitch1_STATE",
            "StepperLimitSwitch1_STATE",
            "bypassValve1_STATE",
            "LiftPos1_STATE",
            "TrayPos1_STATE",
            "StationID2",
            "Station2_MODE",
            "Pressure2_SETPOINT",
            "Flow2_SETPOINT",
            "FluidTemperature2_SETPOINT",
            "P2_SETPOINT",
            "I2_SETPOINT",
            "PID_TRIM_LO2_SETPOINT",
            "PID_TRIM_HI2_SETPOINT",
            "Pressure2_STATE",
            "InputPumpSpeed2_STATE",
            "OutputPumpSpeed2_STATE",
            "AUXHeaterTemperature2_STATE",
            "FluidTemperature2_STATE",
            "AUXHeater2_STATE",
            "MainHeaterTemperature2_STATE",
            "MainHeater2_STATE",
            "LiftUpSwitch2_STATE",
            "LiftWipeSwitch2_STATE",
            "LiftDownSwitch2_STATE",
            "StepperHomeSwitch2_STATE",
            "StepperLimitSwitch2_STATE",
            "bypassValve2_STATE",
            "LiftPos2_STATE",
            "TrayPos2_STATE",
            "StationID3",
            "Station3_MODE",
            "Pressure3_SETPOINT",
            "Flow3_SETPOINT",
            "FluidTemperature3_SETPOINT",
            "P3_SETPOINT",
            "I3_SETPOINT",
            "PID_TRIM_LO3_SETPOINT",
            "PID_TRIM_HI3_SETPOINT",
            "Pressure3_STATE",
            "InputPumpSpeed3_STATE",
            "OutputPumpSpeed3_STATE",
            "AUXHeaterTemperature3_STATE",
            "FluidTemperature3_STATE",
            "AUXHeater3_STATE",
            "MainHeaterTemperature3_STATE",
            "MainHeater3_STATE",
            "LiftUpSwitch3_STATE",
            "LiftWipeSwitch3_STATE",
            "LiftDownSwitch3_STATE",
            "StepperHomeSwitch3_STATE",
            "StepperLimitSwitch3_STATE",
            "bypassValve3_STATE",
            "LiftPos3_STATE",
            "TrayPos3_STATE",
            "StationID4",
            "Station4_MODE",
            "Pressure4_SETPOINT",
            "Flow4_SETPOINT",
            "FluidTemperature4_SETPOINT",
            "P4_SETPOINT",
            "I4_SETPOINT",
            "PID_TRIM_LO4_SETPOINT",
            "PID_TRIM_HI4_SETPOINT",
            "Pressure4_STATE",
            "InputPumpSpeed4_STATE",
            "OutputPumpSpeed4_STATE",
            "AUXHeaterTemperature4_STATE",
            "FluidTemperature4_STATE",
            "AUXHeater4_STATE",
            "MainHeaterTemperature4_STATE",
            "MainHeater4_STATE",
            "LiftUpSwitch4_STATE",
            "LiftWipeSwitch4_STATE",
            "LiftDownSwitch4_STATE",
            "StepperHomeSwitch4_STATE",
            "StepperLimitSwitch4_STATE",
            "bypassValve4_STATE",
            "LiftPos4_STATE",
            "TrayPos4_STATE",
            "IP1_SETUP",
            "IP2_SETUP",
            "IP3_SETUP",
            "IP4_SETUP",
            "SoftwareRev",
            "SystemID",
            "AlarmStatus",
            "NumSamples_SETPOINT",
            "PIDdt_SETPOINT",
            "PULLER",
            "REBOOT",
            "MAX_HEATER_TEMP_C",
            "PID_I_MULTIPLIER",
            "CLEAR_MEMORY",
            "OVERHEAT",
            "GUI_Printbar",
            "GUI_NumStations",
            "RTC_SETUP",
            "PurgeSpeed_SETPOINT",
            "FlushSpeed_SETPOINT",
            "PUMP_FLOWRATE",
            "TrayExtend_SETPOINT",
            "TraySpit_SETPOINT",
            "LiftDown_SETPOINT",
            "LiftWipe_SETPOINT",
            "StepperPos1_STATE",
            "StepperPos2_STATE",
            "StepperPos3_STATE",
            "StepperPos4_STATE"
          ]
        },
        "StationID1": {
          "type": "string",
          "x-stored": true,
          "x-apply": 10,
          "x-station-key": "StationID%d",
          "default": ""
        },
        "StationID2": {
          "type": "string",
          "x-stored": true,
          "x-apply": 10,
          "x-station-key": "StationID%d",
          "default": ""
        },
        "StationID3": {
          "type": "string",
          "x-stored": true,
          "x-apply": 10,
          "x-station-key": "StationID%d",
          "default": ""
        },
        "StationID4": {
          "type": "string",
          "x-stored": true,
          "x-apply": 10,
          "x-station-key": "StationID%d",
          "default": ""
        },
        "Station1_MODE": {
          "type": "string",
          "enum": [
            "RUN",
            "STOP",
            "PURGE",
            "FLUSH",
            "DRAIN",
            "I",
            "O",
            "V",
            "MHTR",
            "AHTR"
          ],
          "x-stored": false,
          "x-apply": 2,
          "x-modes": {
            "RUN": [
              "regulates",
              "drives"
            ],
            "STOP": [],
            "PURGE": [
              "feeds-to-limit",
              "drives"
            ],
            "FLUSH": [
              "feeds-to-limit",
              "drives"
            ],
            "DRAIN": [
              "drives"
            ],
            "I": [
              "drives"
            ],
            "O": [
              "drives"
            ],
            "V": [
              "drives"
            ],
            "MHTR": [
              "drives",
              "pulse-test"
            ],
            "AHTR": [
              "drives",
              "pulse-test"
            ]
          },
          "x-station-key": "Station%d_MODE",
          "default": "STOP"
        },
        "Station2_MODE": {
          "type": "string",
          "enum": [
            "RUN",
            "STOP",
            "PURGE",
            "FLUSH",
            "DRAIN",
            "I",
            "O",
            "V",
            "MHTR",
            "AHTR"
          ],
          "x-stored": false,
          "x-apply": 2,
          "x-modes": {
            "RUN": [
              "regulates",
              "drives"
            ],
            "STOP": [],
            "PURGE": [
              "feeds-to-limit",
              "drives"
            ],
            "FLUSH": [
              "feeds-to-limit",
              "drives"
            ],
            "DRAIN": [
              "drives"
            ],
            "I": [
              "drives"
            ],
            "O": [
              "drives"
            ],
            "V": [
              "drives"
            ],
            "MHTR": [
              "drives",
              "pulse-test"
            ],
            "AHTR": [
              "drives",
              "pulse-test"
            ]
          },
          "x-station-key": "Station%d_MODE",
          "default": "STOP"
        },
        "Station3_MODE": {
          "type": "string",
          "enum": [
            "RUN",
            "STOP",
            "PURGE",
            "FLUSH",
            "DRAIN",
            "I",
            "O",
            "V",
            "MHTR",
            "AHTR"
          ],
          "x-stored": false,
          "x-apply": 2,
          "x-modes": {
            "RUN": [
              "regulates",
              "drives"
            ],
            "STOP": [],
            "PURGE": [
              "feeds-to-limit",
              "drives"
            ],
            "FLUSH": [
              "feeds-to-limit",
              "drives"
            ],
            "DRAIN": [
              "drives"
            ],
            "I": [
              "drives"
            ],
            "O": [
              "drives"
            ],
            "V": [
              "drives"
            ],
            "MHTR": [
              "drives",
              "pulse-test"
            ],
            "AHTR": [
              "drives",
              "pulse-test"
            ]
          },
          "x-station-key": "Station%d_MODE",
          "default": "STOP"
        },
        "Station4_MODE": {
          "type": "string",
          "enum": [
            "RUN",
            "STOP",
            "PURGE",
            "FLUSH",
            "DRAIN",
            "I",
            "O",
            "V",
            "MHTR",
            "AHTR"
          ],
          "x-stored": false,
          "x-apply": 2,
          "x-modes": {
            "RUN": [
              "regulates",
              "drives"
            ],
            "STOP": [],
            "PURGE": [
              "feeds-to-limit",
              "drives"
            ],
            "FLUSH": [
              "feeds-to-limit",
              "drives"
            ],
            "DRAIN": [
              "drives"
            ],
            "I": [
              "drives"
            ],
            "O": [
              "drives"
            ],
            "V": [
              "drives"
            ],
            "MHTR": [
              "drives",
              "pulse-test"
            ],
            "AHTR": [
              "drives",
              "pulse-test"
            ]
          },
          "x-station-key": "Station%d_MODE",
          "default": "STOP"
        },
        "Pressure1_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 135.0,
          "x-unit": "pu",
          "x-stored": true,
          "x-apply": 3,
          "x-station-key": "Pressure%d_SETPOINT",
          "default": 0.0
        },
        "Pressure2_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 135.0,
          "x-unit": "pu",
          "x-stored": true,
          "x-apply": 3,
          "x-station-key": "Pressure%d_SETPOINT",
          "default": 0.0
        },
        "Pressure3_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 135.0,
          "x-unit": "pu",
          "x-stored": true,
          "x-apply": 3,
          "x-station-key": "Pressure%d_SETPOINT",
          "default": 0.0
        },
        "Pressure4_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 135.0,
          "x-unit": "pu",
          "x-stored": true,
          "x-apply": 3,
          "x-station-key": "Pressure%d_SETPOINT",
          "default": 0.0
        },
        "Flow1_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 4,
          "x-station-key": "Flow%d_SETPOINT",
          "default": 0.0
        },
        "Flow2_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 4,
          "x-station-key": "Flow%d_SETPOINT",
          "default": 0.0
        },
        "Flow3_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 4,
          "x-station-key": "Flow%d_SETPOINT",
          "default": 0.0
        },
        "Flow4_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 4,
          "x-station-key": "Flow%d_SETPOINT",
          "default": 0.0
        },
        "FluidTemperature1_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "°C",
          "x-stored": true,
          "x-apply": 5,
          "x-station-key": "FluidTemperature%d_SETPOINT",
          "default": 0.0
        },
        "FluidTemperature2_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "°C",
          "x-stored": true,
          "x-apply": 5,
          "x-station-key": "FluidTemperature%d_SETPOINT",
          "default": 0.0
        },
        "FluidTemperature3_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "°C",
          "x-stored": true,
          "x-apply": 5,
          "x-station-key": "FluidTemperature%d_SETPOINT",
          "default": 0.0
        },
        "FluidTemperature4_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "°C",
          "x-stored": true,
          "x-apply": 5,
          "x-station-key": "FluidTemperature%d_SETPOINT",
          "default": 0.0
        },
        "P1_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 10.0,
          "x-unit": "%/pu",
          "x-stored": true,
          "x-apply": 6,
          "x-station-key": "P%d_SETPOINT",
          "default": 0.1
        },
        "P2_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 10.0,
          "x-unit": "%/pu",
          "x-stored": true,
          "x-apply": 6,
          "x-station-key": "P%d_SETPOINT",
          "default": 0.1
        },
        "P3_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 10.0,
          "x-unit": "%/pu",
          "x-stored": true,
          "x-apply": 6,
          "x-station-key": "P%d_SETPOINT",
          "default": 0.1
        },
        "P4_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 10.0,
          "x-unit": "%/pu",
          "x-stored": true,
          "x-apply": 6,
          "x-station-key": "P%d_SETPOINT",
          "default": 0.1
        },
        "I1_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 1.0,
          "x-unit": "%/(pu s)",
          "x-stored": true,
          "x-apply": 7,
          "x-station-key": "I%d_SETPOINT",
          "default": 0.001
        },
        "I2_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 1.0,
          "x-unit": "%/(pu s)",
          "x-stored": true,
          "x-apply": 7,
          "x-station-key": "I%d_SETPOINT",
          "default": 0.001
        },
        "I3_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 1.0,
          "x-unit": "%/(pu s)",
          "x-stored": true,
          "x-apply": 7,
          "x-station-key": "I%d_SETPOINT",
          "default": 0.001
        },
        "I4_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 1.0,
          "x-unit": "%/(pu s)",
          "x-stored": true,
          "x-apply": 7,
          "x-station-key": "I%d_SETPOINT",
          "default": 0.001
        },
        "PID_TRIM_LO1_SETPOINT": {
          "type": "number",
          "minimum": -100.0,
          "maximum": 0.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 8,
          "x-station-key": "PID_TRIM_LO%d_SETPOINT",
          "default": -5.0
        },
        "PID_TRIM_LO2_SETPOINT": {
          "type": "number",
          "minimum": -100.0,
          "maximum": 0.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 8,
          "x-station-key": "PID_TRIM_LO%d_SETPOINT",
          "default": -5.0
        },
        "PID_TRIM_LO3_SETPOINT": {
          "type": "number",
          "minimum": -100.0,
          "maximum": 0.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 8,
          "x-station-key": "PID_TRIM_LO%d_SETPOINT",
          "default": -5.0
        },
        "PID_TRIM_LO4_SETPOINT": {
          "type": "number",
          "minimum": -100.0,
          "maximum": 0.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 8,
          "x-station-key": "PID_TRIM_LO%d_SETPOINT",
          "default": -5.0
        },
        "PID_TRIM_HI1_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 9,
          "x-station-key": "PID_TRIM_HI%d_SETPOINT",
          "default": 5.0
        },
        "PID_TRIM_HI2_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 9,
          "x-station-key": "PID_TRIM_HI%d_SETPOINT",
          "default": 5.0
        },
        "PID_TRIM_HI3_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 9,
          "x-station-key": "PID_TRIM_HI%d_SETPOINT",
          "default": 5.0
        },
        "PID_TRIM_HI4_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 9,
          "x-station-key": "PID_TRIM_HI%d_SETPOINT",
          "default": 5.0
        },
        "IP1_SETUP": {
          "type": "integer",
          "minimum": 0.0,
          "maximum": 255.0,
          "x-stored": true,
          "x-apply": 26,
          "default": 192
        },
        "IP2_SETUP": {
          "type": "integer",
          "minimum": 0.0,
          "maximum": 255.0,
          "x-stored": true,
          "x-apply": 27,
          "default": 168
        },
        "IP3_SETUP": {
          "type": "integer",
          "minimum": 0.0,
          "maximum": 255.0,
          "x-stored": true,
          "x-apply": 28,
          "default": 1
        },
        "IP4_SETUP": {
          "type": "integer",
          "minimum": 0.0,
          "maximum": 255.0,
          "x-stored": true,
          "x-apply": 29,
          "default": 152
        },
        "SystemID": {
          "type": "string",
          "x-stored": true,
          "x-apply": 30,
          "default": ""
        },
        "PIDdt_SETPOINT": {
          "type": "integer",
          "minimum": 1.0,
          "maximum": 5000.0,
          "x-unit": "ms",
          "x-stored": true,
          "x-apply": 19,
          "default": 100
        },
        "PULLER": {
          "type": "integer",
          "x-stored": false,
          "x-apply": 12,
          "default": 0
        },
        "REBOOT": {
          "type": "integer",
          "x-stored": false,
          "x-apply": 13,
          "default": 0
        },
        "MAX_HEATER_TEMP_C": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "°C",
          "x-stored": true,
          "x-apply": 16,
          "default": 100.0
        },
        "PID_I_MULTIPLIER": {
          "type": "number",
          "x-stored": true,
          "x-apply": 23,
          "default": 0.001
        },
        "CLEAR_MEMORY": {
          "type": "integer",
          "x-stored": false,
          "x-apply": 21,
          "default": 0
        },
        "OVERHEAT": {
          "type": "integer",
          "x-stored": false,
          "x-apply": 22,
          "default": 0
        },
        "GUI_Printbar": {
          "type": "integer",
          "x-stored": true,
          "x-apply": 24,
          "default": 0
        },
        "GUI_NumStations": {
          "type": "integer",
          "x-stored": true,
          "x-apply": 25,
          "default": 4
        },
        "RTC_SETUP": {
          "type": "string",
          "x-stored": false,
          "x-apply": 31,
          "default": "2025-10-23 19:12:54"
        },
        "PurgeSpeed_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 14,
          "default": 90.0
        },
        "FlushSpeed_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 15,
          "default": 90.0
        },
        "PUMP_FLOWRATE": {
          "type": "number",
          "x-unit": "flow",
          "x-stored": true,
          "x-apply": 20,
          "default": 100.0
        },
        "TrayExtend_SETPOINT": {
          "type": "integer",
          "minimum": 0.0,
          "maximum": 1000000.0,
          "x-unit": "steps",
          "x-stored": true,
          "x-apply": 32,
          "default": 18800
        },
        "TraySpit_SETPOINT": {
          "type": "integer",
          "minimum": 0.0,
          "maximum": 1000000.0,
          "x-unit": "steps",
          "x-stored": true,
          "x-apply": 33,
          "default": 14500
        },
        "LiftDown_SETPOINT": {
          "type": "integer",
          "minimum": 0.0,
          "maximum": 1000000.0,
          "x-unit": "steps",
          "x-stored": true,
          "x-apply": 34,
          "default": 27650
        },
        "LiftWipe_SETPOINT": {
          "type": "integer",
          "minimum": 0.0,
          "maximum": 1000000.0,
          "x-unit": "steps",
          "x-stored": true,
          "x-apply": 35,
          "default": 16500
        },
        "RunALL_MODE": {
          "type": "string",
          "enum": [
            "1",
            "0"
          ],
          "x-stored": false,
          "x-apply": 1,
          "x-sets": [
            "Station1_MODE",
            "Station2_MODE",
            "Station3_MODE",
            "Station4_MODE"
          ]
        },
        "I_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 1.0,
          "x-unit": "%/(pu s)",
          "x-stored": true,
          "x-apply": 11,
          "x-sets": [
            "I1_SETPOINT",
            "I2_SETPOINT",
            "I3_SETPOINT",
            "I4_SETPOINT"
          ],
          "default": 0.001
        },
        "PID_TRIM_HI": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 17,
          "x-sets": [
            "PID_TRIM_HI1_SETPOINT",
            "PID_TRIM_HI2_SETPOINT",
            "PID_TRIM_HI3_SETPOINT",
            "PID_TRIM_HI4_SETPOINT"
          ],
          "default": 5.0
        },
        "PID_TRIM_LO": {
          "type": "number",
          "minimum": -100.0,
          "maximum": 0.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 18,
          "x-sets": [
            "PID_TRIM_LO1_SETPOINT",
            "PID_TRIM_LO2_SETPOINT",
            "PID_TRIM_LO3_SETPOINT",
            "PID_TRIM_LO4_SETPOINT"
          ],
          "default": -5.0
        }
      },
      "additionalProperties": true
    },
    "reply": {
      "description": "every body the HTTP endpoint answers with (the serial port gets the same replies, except {\"OK\":1} and HTTP_ERROR, which are HTTP's alone)",
      "anyOf": [
        {
          "$ref": "#/$defs/ok"
        },
        {
          "$ref": "#/$defs/error"
        },
        {
          "$ref": "#/$defs/httpError"
        },
        {
          "$ref": "#/$defs/report/OP_SETTINGS"
        },
        {
          "$ref": "#/$defs/report/STN_SETTINGS"
        },
        {
          "$ref": "#/$defs/report/INI_SETTINGS"
        },
        {
          "$ref": "#/$defs/report/SYS_SETTINGS"
        },
        {
          "$ref": "#/$defs/report/PB_STATES"
        },
        {
          "$ref": "#/$defs/report/ALL"
        },
        {
          "$ref": "#/$defs/keyReply"
        },
        {
          "$ref": "#/$defs/unknownKey"
        }
      ]
    },
    "report": {
      "OP_SETTINGS": {
        "description": "reply to {\"GET\":\"OP_SETTINGS\"}",
        "type": "object",
        "properties": {
          "Station1_MODE": {
            "$ref": "#/$defs/value/Station1_MODE"
          },
          "Pressure1_SETPOINT": {
            "$ref": "#/$defs/value/Pressure1_SETPOINT"
          },
          "Pressure1_STATE": {
            "$ref": "#/$defs/value/Pressure1_STATE"
          },
          "InputPumpSpeed1_STATE": {
            "$ref": "#/$defs/value/InputPumpSpeed1_STATE"
          },
          "OutputPumpSpeed1_STATE": {
            "$ref": "#/$defs/value/OutputPumpSpeed1_STATE"
          },
          "AUXHeaterTemperature1_STATE": {
            "$ref": "#/$defs/value/AUXHeaterTemperature1_STATE"
          },
          "FluidTemperature1_STATE": {
            "$ref": "#/$defs/value/FluidTemperature1_STATE"
          },
          "AUXHeater1_STATE": {
            "$ref": "#/$defs/value/AUXHeater1_STATE"
          },
          "MainHeaterTemperature1_STATE": {
            "$ref": "#/$defs/value/MainHeaterTemperature1_STATE"
          },
          "MainHeater1_STATE": {
            "$ref": "#/$defs/value/MainHeater1_STATE"
          },
          "Station2_MODE": {
            "$ref": "#/$defs/value/Station2_MODE"
          },
          "Pressure2_SETPOINT": {
            "$ref": "#/$defs/value/Pressure2_SETPOINT"
          },
          "Pressure2_STATE": {
            "$ref": "#/$defs/value/Pressure2_STATE"
          },
          "InputPumpSpeed2_STATE": {
            "$ref": "#/$defs/value/InputPumpSpeed2_STATE"
          },
          "OutputPumpSpeed2_STATE": {
            "$ref": "#/$defs/value/OutputPumpSpeed2_STATE"
          },
          "AUXHeaterTemperature2_STATE": {
            "$ref": "#/$defs/value/AUXHeaterTemperature2_STATE"
          },
          "FluidTemperature2_STATE": {
            "$ref": "#/$defs/value/FluidTemperature2_STATE"
          },
          "AUXHeater2_STATE": {
            "$ref": "#/$defs/value/AUXHeater2_STATE"
          },
          "MainHeaterTemperature2_STATE": {
            "$ref": "#/$defs/value/MainHeaterTemperature2_STATE"
          },
          "MainHeater2_STATE": {
            "$ref": "#/$defs/value/MainHeater2_STATE"
          },
          "Station3_MODE": {
            "$ref": "#/$defs/value/Station3_MODE"
          },
          "Pressure3_SETPOINT": {
            "$ref": "#/$defs/value/Pressure3_SETPOINT"
          },
          "Pressure3_STATE": {
            "$ref": "#/$defs/value/Pressure3_STATE"
          },
          "InputPumpSpeed3_STATE": {
            "$ref": "#/$defs/value/InputPumpSpeed3_STATE"
          },
          "OutputPumpSpeed3_STATE": {
            "$ref": "#/$defs/value/OutputPumpSpeed3_STATE"
          },
          "AUXHeaterTemperature3_STATE": {
            "$ref": "#/$defs/value/AUXHeaterTemperature3_STATE"
          },
          "FluidTemperature3_STATE": {
            "$ref": "#/$defs/value/FluidTemperature3_STATE"
          },
          "AUXHeater3_STATE": {
            "$ref": "#/$defs/value/AUXHeater3_STATE"
          },
          "MainHeaterTemperature3_STATE": {
            "$ref": "#/$defs/value/MainHeaterTemperature3_STATE"
          },
          "MainHeater3_STATE": {
            "$ref": "#/$defs/value/MainHeater3_STATE"
          },
          "Station4_MODE": {
            "$ref": "#/$defs/value/Station4_MODE"
          },
          "Pressure4_SETPOINT": {
            "$ref": "#/$defs/value/Pressure4_SETPOINT"
          },
          "Pressure4_STATE": {
            "$ref": "#/$defs/value/Pressure4_STATE"
          },
          "InputPumpSpeed4_STATE": {
            "$ref": "#/$defs/value/InputPumpSpeed4_STATE"
          },
          "OutputPumpSpeed4_STATE": {
            "$ref": "#/$defs/value/OutputPumpSpeed4_STATE"
          },
          "AUXHeaterTemperature4_STATE": {
            "$ref": "#/$defs/value/AUXHeaterTemperature4_STATE"
          },
          "FluidTemperature4_STATE": {
            "$ref": "#/$defs/value/FluidTemperature4_STATE"
          },
          "AUXHeater4_STATE": {
            "$ref": "#/$defs/value/AUXHeater4_STATE"
          },
          "MainHeaterTemperature4_STATE": {
            "$ref": "#/$defs/value/MainHeaterTemperature4_STATE"
          },
          "MainHeater4_STATE": {
            "$ref": "#/$defs/value/MainHeater4_STATE"
          }
        },
        "required": [
          "Station1_MODE",
          "Pressure1_SETPOINT",
          "Pressure1_STATE",
          "InputPumpSpeed1_STATE",
          "OutputPumpSpeed1_STATE",
          "AUXHeaterTemperature1_STATE",
          "FluidTemperature1_STATE",
          "AUXHeater1_STATE",
          "MainHeaterTemperature1_STATE",
          "MainHeater1_STATE",
          "Station2_MODE",
          "Pressure2_SETPOINT",
          "Pressure2_STATE",
          "InputPumpSpeed2_STATE",
          "OutputPumpSpeed2_STATE",
          "AUXHeaterTemperature2_STATE",
          "FluidTemperature2_STATE",
          "AUXHeater2_STATE",
          "MainHeaterTemperature2_STATE",
          "MainHeater2_STATE",
          "Station3_MODE",
          "Pressure3_SETPOINT",
          "Pressure3_STATE",
          "InputPumpSpeed3_STATE",
          "OutputPumpSpeed3_STATE",
          "AUXHeaterTemperature3_STATE",
          "FluidTemperature3_STATE",
          "AUXHeater3_STATE",
          "MainHeaterTemperature3_STATE",
          "MainHeater3_STATE",
          "Station4_MODE",
          "Pressure4_SETPOINT",
          "Pressure4_STATE",
          "InputPumpSpeed4_STATE",
          "OutputPumpSpeed4_STATE",
          "AUXHeaterTemperature4_STATE",
          "FluidTemperature4_STATE",
          "AUXHeater4_STATE",
          "MainHeaterTemperature4_STATE",
          "MainHeater4_STATE"
        ],
        "additionalProperties": false
      },
      "STN_SETTINGS": {
        "description": "reply to {\"GET\":\"STN_SETTINGS\"}",
        "type": "object",
        "properties": {
          "StationID1": {
            "$ref": "#/$defs/value/StationID1"
          },
          "Flow1_SETPOINT": {
            "$ref": "#/$defs/value/Flow1_SETPOINT"
          },
          "FluidTemperature1_SETPOINT": {
            "$ref": "#/$defs/value/FluidTemperature1_SETPOINT"
          },
          "P1_SETPOINT": {
            "$ref": "#/$defs/value/P1_SETPOINT"
          },
          "PID_TRIM_LO1_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_LO1_SETPOINT"
          },
          "PID_TRIM_HI1_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_HI1_SETPOINT"
          },
          "StationID2": {
            "$ref": "#/$defs/value/StationID2"
          },
          "Flow2_SETPOINT": {
            "$ref": "#/$defs/value/Flow2_SETPOINT"
          },
          "FluidTemperature2_SETPOINT": {
            "$ref": "#/$defs/value/FluidTemperature2_SETPOINT"
          },
          "P2_SETPOINT": {
            "$ref": "#/$defs/value/P2_SETPOINT"
          },
          "PID_TRIM_LO2_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_LO2_SETPOINT"
          },
          "PID_TRIM_HI2_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_HI2_SETPOINT"
          },
          "StationID3": {
            "$ref": "#/$defs/value/StationID3"
          },
          "Flow3_SETPOINT": {
            "$ref": "#/$defs/value/Flow3_SETPOINT"
          },
          "FluidTemperature3_SETPOINT": {
            "$ref": "#/$defs/value/FluidTemperature3_SETPOINT"
          },
          "P3_SETPOINT": {
            "$ref": "#/$defs/value/P3_SETPOINT"
          },
          "PID_TRIM_LO3_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_LO3_SETPOINT"
          },
          "PID_TRIM_HI3_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_HI3_SETPOINT"
          },
          "StationID4": {
            "$ref": "#/$defs/value/StationID4"
          },
          "Flow4_SETPOINT": {
            "$ref": "#/$defs/value/Flow4_SETPOINT"
          },
          "FluidTemperature4_SETPOINT": {
            "$ref": "#/$defs/value/FluidTemperature4_SETPOINT"
          },
          "P4_SETPOINT": {
            "$ref": "#/$defs/value/P4_SETPOINT"
          },
          "PID_TRIM_LO4_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_LO4_SETPOINT"
          },
          "PID_TRIM_HI4_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_HI4_SETPOINT"
          }
        },
        "required": [
          "StationID1",
          "Flow1_SETPOINT",
          "FluidTemperature1_SETPOINT",
          "P1_SETPOINT",
          "PID_TRIM_LO1_SETPOINT",
          "PID_TRIM_HI1_SETPOINT",
          "StationID2",
          "Flow2_SETPOINT",
          "FluidTemperature2_SETPOINT",
          "P2_SETPOINT",
          "PID_TRIM_LO2_SETPOINT",
          "PID_TRIM_HI2_SETPOINT",
          "StationID3",
          "Flow3_SETPOINT",
          "FluidTemperature3_SETPOINT",
          "P3_SETPOINT",
          "PID_TRIM_LO3_SETPOINT",
          "PID_TRIM_HI3_SETPOINT",
          "StationID4",
          "Flow4_SETPOINT",
          "FluidTemperature4_SETPOINT",
          "P4_SETPOINT",
          "PID_TRIM_LO4_SETPOINT",
          "PID_TRIM_HI4_SETPOINT"
        ],
        "additionalProperties": false
      },
      "INI_SETTINGS": {
        "description": "reply to {\"GET\":\"INI_SETTINGS\"}",
        "type": "object",
        "properties": {
          "Pressure1_SETPOINT": {
            "$ref": "#/$defs/value/Pressure1_SETPOINT"
          },
          "Flow1_SETPOINT": {
            "$ref": "#/$defs/value/Flow1_SETPOINT"
          },
          "FluidTemperature1_SETPOINT": {
            "$ref": "#/$defs/value/FluidTemperature1_SETPOINT"
          },
          "P1_SETPOINT": {
            "$ref": "#/$defs/value/P1_SETPOINT"
          },
          "PID_TRIM_LO1_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_LO1_SETPOINT"
          },
          "PID_TRIM_HI1_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_HI1_SETPOINT"
          },
          "Pressure2_SETPOINT": {
            "$ref": "#/$defs/value/Pressure2_SETPOINT"
          },
          "Flow2_SETPOINT": {
            "$ref": "#/$defs/value/Flow2_SETPOINT"
          },
          "FluidTemperature2_SETPOINT": {
            "$ref": "#/$defs/value/FluidTemperature2_SETPOINT"
          },
          "P2_SETPOINT": {
            "$ref": "#/$defs/value/P2_SETPOINT"
          },
          "PID_TRIM_LO2_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_LO2_SETPOINT"
          },
          "PID_TRIM_HI2_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_HI2_SETPOINT"
          },
          "Pressure3_SETPOINT": {
            "$ref": "#/$defs/value/Pressure3_SETPOINT"
          },
          "Flow3_SETPOINT": {
            "$ref": "#/$defs/value/Flow3_SETPOINT"
          },
          "FluidTemperature3_SETPOINT": {
            "$ref": "#/$defs/value/FluidTemperature3_SETPOINT"
          },
          "P3_SETPOINT": {
            "$ref": "#/$defs/value/P3_SETPOINT"
          },
          "PID_TRIM_LO3_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_LO3_SETPOINT"
          },
          "PID_TRIM_HI3_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_HI3_SETPOINT"
          },
          "Pressure4_SETPOINT": {
            "$ref": "#/$defs/value/Pressure4_SETPOINT"
          },
          "Flow4_SETPOINT": {
            "$ref": "#/$defs/value/Flow4_SETPOINT"
          },
          "FluidTemperature4_SETPOINT": {
            "$ref": "#/$defs/value/FluidTemperature4_SETPOINT"
          },
          "P4_SETPOINT": {
            "$ref": "#/$defs/value/P4_SETPOINT"
          },
          "PID_TRIM_LO4_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_LO4_SETPOINT"
          },
          "PID_TRIM_HI4_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_HI4_SETPOINT"
          }
        },
        "required": [
          "Pressure1_SETPOINT",
          "Flow1_SETPOINT",
          "FluidTemperature1_SETPOINT",
          "P1_SETPOINT",
          "PID_TRIM_LO1_SETPOINT",
          "PID_TRIM_HI1_SETPOINT",
          "Pressure2_SETPOINT",
          "Flow2_SETPOINT",
          "FluidTemperature2_SETPOINT",
          "P2_SETPOINT",
          "PID_TRIM_LO2_SETPOINT",
          "PID_TRIM_HI2_SETPOINT",
          "Pressure3_SETPOINT",
          "Flow3_SETPOINT",
          "FluidTemperature3_SETPOINT",
          "P3_SETPOINT",
          "PID_TRIM_LO3_SETPOINT",
          "PID_TRIM_HI3_SETPOINT",
          "Pressure4_SETPOINT",
          "Flow4_SETPOINT",
          "FluidTemperature4_SETPOINT",
          "P4_SETPOINT",
          "PID_TRIM_LO4_SETPOINT",
          "PID_TRIM_HI4_SETPOINT"
        ],
        "additionalProperties": false
      },
      "SYS_SETTINGS": {
        "description": "reply to {\"GET\":\"SYS_SETTINGS\"}",
        "type": "object",
        "properties": {
          "I1_SETPOINT": {
            "$ref": "#/$defs/value/I1_SETPOINT"
          },
          "I2_SETPOINT": {
            "$ref": "#/$defs/value/I2_SETPOINT"
          },
          "I3_SETPOINT": {
            "$ref": "#/$defs/value/I3_SETPOINT"
          },
          "I4_SETPOINT": {
            "$ref": "#/$defs/value/I4_SETPOINT"
          },
          "IP1_SETUP": {
            "$ref": "#/$defs/value/IP1_SETUP"
          },
          "IP2_SETUP": {
            "$ref": "#/$defs/value/IP2_SETUP"
          },
          "IP3_SETUP": {
            "$ref": "#/$defs/value/IP3_SETUP"
          },
          "IP4_SETUP": {
            "$ref": "#/$defs/value/IP4_SETUP"
          },
          "SoftwareRev": {
            "$ref": "#/$defs/value/SoftwareRev"
          },
          "SystemID": {
            "$ref": "#/$defs/value/SystemID"
          },
          "AlarmStatus": {
            "$ref": "#/$defs/value/AlarmStatus"
          },
          "NumSamples_SETPOINT": {
            "$ref": "#/$defs/value/NumSamples_SETPOINT"
          },
          "PIDdt_SETPOINT": {
            "$ref": "#/$defs/value/PIDdt_SETPOINT"
          },
          "PULLER": {
            "$ref": "#/$defs/value/PULLER"
          },
          "REBOOT": {
            "$ref": "#/$defs/value/REBOOT"
          },
          "MAX_HEATER_TEMP_C": {
            "$ref": "#/$defs/value/MAX_HEATER_TEMP_C"
          },
          "PID_I_MULTIPLIER": {
            "$ref": "#/$defs/value/PID_I_MULTIPLIER"
          },
          "CLEAR_MEMORY": {
            "$ref": "#/$defs/value/CLEAR_MEMORY"
          },
          "OVERHEAT": {
            "$ref": "#/$defs/value/OVERHEAT"
          },
          "GUI_Printbar": {
            "$ref": "#/$defs/value/GUI_Printbar"
          },
          "GUI_NumStations": {
            "$ref": "#/$defs/value/GUI_NumStations"
          },
          "RTC_SETUP": {
            "$ref": "#/$defs/value/RTC_SETUP"
          },
          "PurgeSpeed_SETPOINT": {
            "$ref": "#/$defs/value/PurgeSpeed_SETPOINT"
          },
          "FlushSpeed_SETPOINT": {
            "$ref": "#/$defs/value/FlushSpeed_SETPOINT"
          },
          "PUMP_FLOWRATE": {
            "$ref": "#/$defs/value/PUMP_FLOWRATE"
          },
          "TrayExtend_SETPOINT": {
            "$ref": "#/$defs/value/TrayExtend_SETPOINT"
          },
          "TraySpit_SETPOINT": {
            "$ref": "#/$defs/value/TraySpit_SETPOINT"
          },
          "LiftDown_SETPOINT": {
            "$ref": "#/$defs/value/LiftDown_SETPOINT"
          },
          "LiftWipe_SETPOINT": {
            "$ref": "#/$defs/value/LiftWipe_SETPOINT"
          },
          "StepperPos1_STATE": {
            "$ref": "#/$defs/value/StepperPos1_STATE"
          },
          "StepperPos2_STATE": {
            "$ref": "#/$defs/value/StepperPos2_STATE"
          },
          "StepperPos3_STATE": {
            "$ref": "#/$defs/value/StepperPos3_STATE"
          },
          "StepperPos4_STATE": {
            "$ref": "#/$defs/value/StepperPos4_STATE"
          }
        },
        "required": [
          "I1_SETPOINT",
          "I2_SETPOINT",
          "I3_SETPOINT",
          "I4_SETPOINT",
          "IP1_SETUP",
          "IP2_SETUP",
          "IP3_SETUP",
          "IP4_SETUP",
          "SoftwareRev",
          "SystemID",
          "AlarmStatus",
          "NumSamples_SETPOINT",
          "PIDdt_SETPOINT",
          "PULLER",
          "REBOOT",
          "MAX_HEATER_TEMP_C",
          "PID_I_MULTIPLIER",
          "CLEAR_MEMORY",
          "OVERHEAT",
          "GUI_Printbar",
          "GUI_NumStations",
          "RTC_SETUP",
          "PurgeSpeed_SETPOINT",
          "FlushSpeed_SETPOINT",
          "PUMP_FLOWRATE",
          "TrayExtend_SETPOINT",
          "TraySpit_SETPOINT",
          "LiftDown_SETPOINT",
          "LiftWipe_SETPOINT",
          "StepperPos1_STATE",
          "StepperPos2_STATE",
          "StepperPos3_STATE",
          "StepperPos4_STATE"
        ],
        "additionalProperties": false
      },
      "PB_STATES": {
        "description": "reply to {\"GET\":\"PB_STATES\"}",
        "type": "object",
        "properties": {
          "LiftUpSwitch1_STATE": {
            "$ref": "#/$defs/value/LiftUpSwitch1_STATE"
          },
          "LiftWipeSwitch1_STATE": {
            "$ref": "#/$defs/value/LiftWipeSwitch1_STATE"
          },
          "LiftDownSwitch1_STATE": {
            "$ref": "#/$defs/value/LiftDownSwitch1_STATE"
          },
          "StepperHomeSwitch1_STATE": {
            "$ref": "#/$defs/value/StepperHomeSwitch1_STATE"
          },
          "StepperLimitSwitch1_STATE": {
            "$ref": "#/$defs/value/StepperLimitSwitch1_STATE"
          },
          "bypassValve1_STATE": {
            "$ref": "#/$defs/value/bypassValve1_STATE"
          },
          "LiftPos1_STATE": {
            "$ref": "#/$defs/value/LiftPos1_STATE"
          },
          "TrayPos1_STATE": {
            "$ref": "#/$defs/value/TrayPos1_STATE"
          },
          "LiftUpSwitch2_STATE": {
            "$ref": "#/$defs/value/LiftUpSwitch2_STATE"
          },
          "LiftWipeSwitch2_STATE": {
            "$ref": "#/$defs/value/LiftWipeSwitch2_STATE"
          },
          "LiftDownSwitch2_STATE": {
            "$ref": "#/$defs/value/LiftDownSwitch2_STATE"
          },
          "StepperHomeSwitch2_STATE": {
            "$ref": "#/$defs/value/StepperHomeSwitch2_STATE"
          },
          "StepperLimitSwitch2_STATE": {
            "$ref": "#/$defs/value/StepperLimitSwitch2_STATE"
          },
          "bypassValve2_STATE": {
            "$ref": "#/$defs/value/bypassValve2_STATE"
          },
          "LiftPos2_STATE": {
            "$ref": "#/$defs/value/LiftPos2_STATE"
          },
          "TrayPos2_STATE": {
            "$ref": "#/$defs/value/TrayPos2_STATE"
          },
          "LiftUpSwitch3_STATE": {
            "$ref": "#/$defs/value/LiftUpSwitch3_STATE"
          },
          "LiftWipeSwitch3_STATE": {
            "$ref": "#/$defs/value/LiftWipeSwitch3_STATE"
          },
          "LiftDownSwitch3_STATE": {
            "$ref": "#/$defs/value/LiftDownSwitch3_STATE"
          },
          "StepperHomeSwitch3_STATE": {
            "$ref": "#/$defs/value/StepperHomeSwitch3_STATE"
          },
          "StepperLimitSwitch3_STATE": {
            "$ref": "#/$defs/value/StepperLimitSwitch3_STATE"
          },
          "bypassValve3_STATE": {
            "$ref": "#/$defs/value/bypassValve3_STATE"
          },
          "LiftPos3_STATE": {
            "$ref": "#/$defs/value/LiftPos3_STATE"
          },
          "TrayPos3_STATE": {
            "$ref": "#/$defs/value/TrayPos3_STATE"
          },
          "LiftUpSwitch4_STATE": {
            "$ref": "#/$defs/value/LiftUpSwitch4_STATE"
          },
          "LiftWipeSwitch4_STATE": {
            "$ref": "#/$defs/value/LiftWipeSwitch4_STATE"
          },
          "LiftDownSwitch4_STATE": {
            "$ref": "#/$defs/value/LiftDownSwitch4_STATE"
          },
          "StepperHomeSwitch4_STATE": {
            "$ref": "#/$defs/value/StepperHomeSwitch4_STATE"
          },
          "StepperLimitSwitch4_STATE": {
            "$ref": "#/$defs/value/StepperLimitSwitch4_STATE"
          },
          "bypassValve4_STATE": {
            "$ref": "#/$defs/value/bypassValve4_STATE"
          },
          "LiftPos4_STATE": {
            "$ref": "#/$defs/value/LiftPos4_STATE"
          },
          "TrayPos4_STATE": {
            "$ref": "#/$defs/value/TrayPos4_STATE"
          }
        },
        "required": [
          "LiftUpSwitch1_STATE",
          "LiftWipeSwitch1_STATE",
          "LiftDownSwitch1_STATE",
          "StepperHomeSwitch1_STATE",
          "StepperLimitSwitch1_STATE",
          "bypassValve1_STATE",
          "LiftPos1_STATE",
          "TrayPos1_STATE",
          "LiftUpSwitch2_STATE",
          "LiftWipeSwitch2_STATE",
          "LiftDownSwitch2_STATE",
          "StepperHomeSwitch2_STATE",
          "StepperLimitSwitch2_STATE",
          "bypassValve2_STATE",
          "LiftPos2_STATE",
          "TrayPos2_STATE",
          "LiftUpSwitch3_STATE",
          "LiftWipeSwitch3_STATE",
          "LiftDownSwitch3_STATE",
          "StepperHomeSwitch3_STATE",
          "StepperLimitSwitch3_STATE",
          "bypassValve3_STATE",
          "LiftPos3_STATE",
          "TrayPos3_STATE",
          "LiftUpSwitch4_STATE",
          "LiftWipeSwitch4_STATE",
          "LiftDownSwitch4_STATE",
          "StepperHomeSwitch4_STATE",
          "StepperLimitSwitch4_STATE",
          "bypassValve4_STATE",
          "LiftPos4_STATE",
          "TrayPos4_STATE"
        ],
        "additionalProperties": false
      },
      "ALL": {
        "description": "reply to {\"GET\":\"ALL\"}",
        "type": "object",
        "properties": {
          "StationID1": {
            "$ref": "#/$defs/value/StationID1"
          },
          "Station1_MODE": {
            "$ref": "#/$defs/value/Station1_MODE"
          },
          "Pressure1_SETPOINT": {
            "$ref": "#/$defs/value/Pressure1_SETPOINT"
          },
          "Flow1_SETPOINT": {
            "$ref": "#/$defs/value/Flow1_SETPOINT"
          },
          "FluidTemperature1_SETPOINT": {
            "$ref": "#/$defs/value/FluidTemperature1_SETPOINT"
          },
          "P1_SETPOINT": {
            "$ref": "#/$defs/value/P1_SETPOINT"
          },
          "I1_SETPOINT": {
            "$ref": "#/$defs/value/I1_SETPOINT"
          },
          "PID_TRIM_LO1_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_LO1_SETPOINT"
          },
          "PID_TRIM_HI1_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_HI1_SETPOINT"
          },
          "Pressure1_STATE": {
            "$ref": "#/$defs/value/Pressure1_STATE"
          },
          "InputPumpSpeed1_STATE": {
            "$ref": "#/$defs/value/InputPumpSpeed1_STATE"
          },
          "OutputPumpSpeed1_STATE": {
            "$ref": "#/$defs/value/OutputPumpSpeed1_STATE"
          },
          "AUXHeaterTemperature1_STATE": {
            "$ref": "#/$defs/value/AUXHeaterTemperature1_STATE"
          },
          "FluidTemperature1_STATE": {
            "$ref": "#/$defs/value/FluidTemperature1_STATE"
          },
          "AUXHeater1_STATE": {
            "$ref": "#/$defs/value/AUXHeater1_STATE"
          },
          "MainHeaterTemperature1_STATE": {
            "$ref": "#/$defs/value/MainHeaterTemperature1_STATE"
          },
          "MainHeater1_STATE": {
            "$ref": "#/$defs/value/MainHeater1_STATE"
          },
          "LiftUpSwitch1_STATE": {
            "$ref": "#/$defs/value/LiftUpSwitch1_STATE"
          },
          "LiftWipeSwitch1_STATE": {
            "$ref": "#/$defs/value/LiftWipeSwitch1_STATE"
          },
          "LiftDownSwitch1_STATE": {
            "$ref": "#/$defs/value/LiftDownSwitch1_STATE"
          },
          "StepperHomeSwitch1_STATE": {
            "$ref": "#/$defs/value/StepperHomeSwitch1_STATE"
          },
          "StepperLimitSwitch1_STATE": {
            "$ref": "#/$defs/value/StepperLimitSwitch1_STATE"
          },
          "bypassValve1_STATE": {
            "$ref": "#/$defs/value/bypassValve1_STATE"
          },
          "LiftPos1_STATE": {
            "$ref": "#/$defs/value/LiftPos1_STATE"
          },
          "TrayPos1_STATE": {
            "$ref": "#/$defs/value/TrayPos1_STATE"
          },
          "StationID2": {
            "$ref": "#/$defs/value/StationID2"
          },
          "Station2_MODE": {
            "$ref": "#/$defs/value/Station2_MODE"
          },
          "Pressure2_SETPOINT": {
            "$ref": "#/$defs/value/Pressure2_SETPOINT"
          },
          "Flow2_SETPOINT": {
            "$ref": "#/$defs/value/Flow2_SETPOINT"
          },
          "FluidTemperature2_SETPOINT": {
            "$ref": "#/$defs/value/FluidTemperature2_SETPOINT"
          },
          "P2_SETPOINT": {
            "$ref": "#/$defs/value/P2_SETPOINT"
          },
          "I2_SETPOINT": {
            "$ref": "#/$defs/value/I2_SETPOINT"
          },
          "PID_TRIM_LO2_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_LO2_SETPOINT"
          },
          "PID_TRIM_HI2_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_HI2_SETPOINT"
          },
          "Pressure2_STATE": {
            "$ref": "#/$defs/value/Pressure2_STATE"
          },
          "InputPumpSpeed2_STATE": {
            "$ref": "#/$defs/value/InputPumpSpeed2_STATE"
          },
          "OutputPumpSpeed2_STATE": {
            "$ref": "#/$defs/value/OutputPumpSpeed2_STATE"
          },
          "AUXHeaterTemperature2_STATE": {
            "$ref": "#/$defs/value/AUXHeaterTemperature2_STATE"
          },
          "FluidTemperature2_STATE": {
            "$ref": "#/$defs/value/FluidTemperature2_STATE"
          },
          "AUXHeater2_STATE": {
            "$ref": "#/$defs/value/AUXHeater2_STATE"
          },
          "MainHeaterTemperature2_STATE": {
            "$ref": "#/$defs/value/MainHeaterTemperature2_STATE"
          },
          "MainHeater2_STATE": {
            "$ref": "#/$defs/value/MainHeater2_STATE"
          },
          "LiftUpSwitch2_STATE": {
            "$ref": "#/$defs/value/LiftUpSwitch2_STATE"
          },
          "LiftWipeSwitch2_STATE": {
            "$ref": "#/$defs/value/LiftWipeSwitch2_STATE"
          },
          "LiftDownSwitch2_STATE": {
            "$ref": "#/$defs/value/LiftDownSwitch2_STATE"
          },
          "StepperHomeSwitch2_STATE": {
            "$ref": "#/$defs/value/StepperHomeSwitch2_STATE"
          },
          "StepperLimitSwitch2_STATE": {
            "$ref": "#/$defs/value/StepperLimitSwitch2_STATE"
          },
          "bypassValve2_STATE": {
            "$ref": "#/$defs/value/bypassValve2_STATE"
          },
          "LiftPos2_STATE": {
            "$ref": "#/$defs/value/LiftPos2_STATE"
          },
          "TrayPos2_STATE": {
            "$ref": "#/$defs/value/TrayPos2_STATE"
          },
          "StationID3": {
            "$ref": "#/$defs/value/StationID3"
          },
          "Station3_MODE": {
            "$ref": "#/$defs/value/Station3_MODE"
          },
          "Pressure3_SETPOINT": {
            "$ref": "#/$defs/value/Pressure3_SETPOINT"
          },
          "Flow3_SETPOINT": {
            "$ref": "#/$defs/value/Flow3_SETPOINT"
          },
          "FluidTemperature3_SETPOINT": {
            "$ref": "#/$defs/value/FluidTemperature3_SETPOINT"
          },
          "P3_SETPOINT": {
            "$ref": "#/$defs/value/P3_SETPOINT"
          },
          "I3_SETPOINT": {
            "$ref": "#/$defs/value/I3_SETPOINT"
          },
          "PID_TRIM_LO3_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_LO3_SETPOINT"
          },
          "PID_TRIM_HI3_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_HI3_SETPOINT"
          },
          "Pressure3_STATE": {
            "$ref": "#/$defs/value/Pressure3_STATE"
          },
          "InputPumpSpeed3_STATE": {
            "$ref": "#/$defs/value/InputPumpSpeed3_STATE"
          },
          "OutputPumpSpeed3_STATE": {
            "$ref": "#/$defs/value/OutputPumpSpeed3_STATE"
          },
          "AUXHeaterTemperature3_STATE": {
            "$ref": "#/$defs/value/AUXHeaterTemperature3_STATE"
          },
          "FluidTemperature3_STATE": {
            "$ref": "#/$defs/value/FluidTemperature3_STATE"
          },
          "AUXHeater3_STATE": {
            "$ref": "#/$defs/value/AUXHeater3_STATE"
          },
          "MainHeaterTemperature3_STATE": {
            "$ref": "#/$defs/value/MainHeaterTemperature3_STATE"
          },
          "MainHeater3_STATE": {
            "$ref": "#/$defs/value/MainHeater3_STATE"
          },
          "LiftUpSwitch3_STATE": {
            "$ref": "#/$defs/value/LiftUpSwitch3_STATE"
          },
          "LiftWipeSwitch3_STATE": {
            "$ref": "#/$defs/value/LiftWipeSwitch3_STATE"
          },
          "LiftDownSwitch3_STATE": {
            "$ref": "#/$defs/value/LiftDownSwitch3_STATE"
          },
          "StepperHomeSwitch3_STATE": {
            "$ref": "#/$defs/value/StepperHomeSwitch3_STATE"
          },
          "StepperLimitSwitch3_STATE": {
            "$ref": "#/$defs/value/StepperLimitSwitch3_STATE"
          },
          "bypassValve3_STATE": {
            "$ref": "#/$defs/value/bypassValve3_STATE"
          },
          "LiftPos3_STATE": {
            "$ref": "#/$defs/value/LiftPos3_STATE"
          },
          "TrayPos3_STATE": {
            "$ref": "#/$defs/value/TrayPos3_STATE"
          },
          "StationID4": {
            "$ref": "#/$defs/value/StationID4"
          },
          "Station4_MODE": {
            "$ref": "#/$defs/value/Station4_MODE"
          },
          "Pressure4_SETPOINT": {
            "$ref": "#/$defs/value/Pressure4_SETPOINT"
          },
          "Flow4_SETPOINT": {
            "$ref": "#/$defs/value/Flow4_SETPOINT"
          },
          "FluidTemperature4_SETPOINT": {
            "$ref": "#/$defs/value/FluidTemperature4_SETPOINT"
          },
          "P4_SETPOINT": {
            "$ref": "#/$defs/value/P4_SETPOINT"
          },
          "I4_SETPOINT": {
            "$ref": "#/$defs/value/I4_SETPOINT"
          },
          "PID_TRIM_LO4_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_LO4_SETPOINT"
          },
          "PID_TRIM_HI4_SETPOINT": {
            "$ref": "#/$defs/value/PID_TRIM_HI4_SETPOINT"
          },
          "Pressure4_STATE": {
            "$ref": "#/$defs/value/Pressure4_STATE"
          },
          "InputPumpSpeed4_STATE": {
            "$ref": "#/$defs/value/InputPumpSpeed4_STATE"
          },
          "OutputPumpSpeed4_STATE": {
            "$ref": "#/$defs/value/OutputPumpSpeed4_STATE"
          },
          "AUXHeaterTemperature4_STATE": {
            "$ref": "#/$defs/value/AUXHeaterTemperature4_STATE"
          },
          "FluidTemperature4_STATE": {
            "$ref": "#/$defs/value/FluidTemperature4_STATE"
          },
          "AUXHeater4_STATE": {
            "$ref": "#/$defs/value/AUXHeater4_STATE"
          },
          "MainHeaterTemperature4_STATE": {
            "$ref": "#/$defs/value/MainHeaterTemperature4_STATE"
          },
          "MainHeater4_STATE": {
            "$ref": "#/$defs/value/MainHeater4_STATE"
          },
          "LiftUpSwitch4_STATE": {
            "$ref": "#/$defs/value/LiftUpSwitch4_STATE"
          },
          "LiftWipeSwitch4_STATE": {
            "$ref": "#/$defs/value/LiftWipeSwitch4_STATE"
          },
          "LiftDownSwitch4_STATE": {
            "$ref": "#/$defs/value/LiftDownSwitch4_STATE"
          },
          "StepperHomeSwitch4_STATE": {
            "$ref": "#/$defs/value/StepperHomeSwitch4_STATE"
          },
          "StepperLimitSwitch4_STATE": {
            "$ref": "#/$defs/value/StepperLimitSwitch4_STATE"
          },
          "bypassValve4_STATE": {
            "$ref": "#/$defs/value/bypassValve4_STATE"
          },
          "LiftPos4_STATE": {
            "$ref": "#/$defs/value/LiftPos4_STATE"
          },
          "TrayPos4_STATE": {
            "$ref": "#/$defs/value/TrayPos4_STATE"
          },
          "IP1_SETUP": {
            "$ref": "#/$defs/value/IP1_SETUP"
          },
          "IP2_SETUP": {
            "$ref": "#/$defs/value/IP2_SETUP"
          },
          "IP3_SETUP": {
            "$ref": "#/$defs/value/IP3_SETUP"
          },
          "IP4_SETUP": {
            "$ref": "#/$defs/value/IP4_SETUP"
          },
          "SoftwareRev": {
            "$ref": "#/$defs/value/SoftwareRev"
          },
          "SystemID": {
            "$ref": "#/$defs/value/SystemID"
          },
          "AlarmStatus": {
            "$ref": "#/$defs/value/AlarmStatus"
          },
          "NumSamples_SETPOINT": {
            "$ref": "#/$defs/value/NumSamples_SETPOINT"
          },
          "PIDdt_SETPOINT": {
            "$ref": "#/$defs/value/PIDdt_SETPOINT"
          },
          "PULLER": {
            "$ref": "#/$defs/value/PULLER"
          },
          "REBOOT": {
            "$ref": "#/$defs/value/REBOOT"
          },
          "MAX_HEATER_TEMP_C": {
            "$ref": "#/$defs/value/MAX_HEATER_TEMP_C"
          },
          "PID_I_MULTIPLIER": {
            "$ref": "#/$defs/value/PID_I_MULTIPLIER"
          },
          "CLEAR_MEMORY": {
            "$ref": "#/$defs/value/CLEAR_MEMORY"
          },
          "OVERHEAT": {
            "$ref": "#/$defs/value/OVERHEAT"
          },
          "GUI_Printbar": {
            "$ref": "#/$defs/value/GUI_Printbar"
          },
          "GUI_NumStations": {
            "$ref": "#/$defs/value/GUI_NumStations"
          },
          "RTC_SETUP": {
            "$ref": "#/$defs/value/RTC_SETUP"
          },
          "PurgeSpeed_SETPOINT": {
            "$ref": "#/$defs/value/PurgeSpeed_SETPOINT"
          },
          "FlushSpeed_SETPOINT": {
            "$ref": "#/$defs/value/FlushSpeed_SETPOINT"
          },
          "PUMP_FLOWRATE": {
            "$ref": "#/$defs/value/PUMP_FLOWRATE"
          },
          "TrayExtend_SETPOINT": {
            "$ref": "#/$defs/value/TrayExtend_SETPOINT"
          },
          "TraySpit_SETPOINT": {
            "$ref": "#/$defs/value/TraySpit_SETPOINT"
          },
          "LiftDown_SETPOINT": {
            "$ref": "#/$defs/value/LiftDown_SETPOINT"
          },
          "LiftWipe_SETPOINT": {
            "$ref": "#/$defs/value/LiftWipe_SETPOINT"
          },
          "StepperPos1_STATE": {
            "$ref": "#/$defs/value/StepperPos1_STATE"
          },
          "StepperPos2_STATE": {
            "$ref": "#/$defs/value/StepperPos2_STATE"
          },
          "StepperPos3_STATE": {
            "$ref": "#/$defs/value/StepperPos3_STATE"
          },
          "StepperPos4_STATE": {
            "$ref": "#/$defs/value/StepperPos4_STATE"
          }
        },
        "required": [
          "StationID1",
          "Station1_MODE",
          "Pressure1_SETPOINT",
          "Flow1_SETPOINT",
          "FluidTemperature1_SETPOINT",
          "P1_SETPOINT",
          "I1_SETPOINT",
          "PID_TRIM_LO1_SETPOINT",
          "PID_TRIM_HI1_SETPOINT",
          "Pressure1_STATE",
          "InputPumpSpeed1_STATE",
          "OutputPumpSpeed1_STATE",
          "AUXHeaterTemperature1_STATE",
          "FluidTemperature1_STATE",
          "AUXHeater1_STATE",
          "MainHeaterTemperature1_STATE",
          "MainHeater1_STATE",
          "LiftUpSwitch1_STATE",
          "LiftWipeSwitch1_STATE",
          "LiftDownSwitch1_STATE",
          "StepperHomeSwitch1_STATE",
          "StepperLimitSwitch1_STATE",
          "bypassValve1_STATE",
          "LiftPos1_STATE",
          "TrayPos1_STATE",
          "StationID2",
          "Station2_MODE",
          "Pressure2_SETPOINT",
          "Flow2_SETPOINT",
          "FluidTemperature2_SETPOINT",
          "P2_SETPOINT",
          "I2_SETPOINT",
          "PID_TRIM_LO2_SETPOINT",
          "PID_TRIM_HI2_SETPOINT",
          "Pressure2_STATE",
          "InputPumpSpeed2_STATE",
          "OutputPumpSpeed2_STATE",
          "AUXHeaterTemperature2_STATE",
          "FluidTemperature2_STATE",
          "AUXHeater2_STATE",
          "MainHeaterTemperature2_STATE",
          "MainHeater2_STATE",
          "LiftUpSwitch2_STATE",
          "LiftWipeSwitch2_STATE",
          "LiftDownSwitch2_STATE",
          "StepperHomeSwitch2_STATE",
          "StepperLimitSwitch2_STATE",
          "bypassValve2_STATE",
          "LiftPos2_STATE",
          "TrayPos2_STATE",
          "StationID3",
          "Station3_MODE",
          "Pressure3_SETPOINT",
          "Flow3_SETPOINT",
          "FluidTemperature3_SETPOINT",
          "P3_SETPOINT",
          "I3_SETPOINT",
          "PID_TRIM_LO3_SETPOINT",
          "PID_TRIM_HI3_SETPOINT",
          "Pressure3_STATE",
          "InputPumpSpeed3_STATE",
          "OutputPumpSpeed3_STATE",
          "AUXHeaterTemperature3_STATE",
          "FluidTemperature3_STATE",
          "AUXHeater3_STATE",
          "MainHeaterTemperature3_STATE",
          "MainHeater3_STATE",
          "LiftUpSwitch3_STATE",
          "LiftWipeSwitch3_STATE",
          "LiftDownSwitch3_STATE",
          "StepperHomeSwitch3_STATE",
          "StepperLimitSwitch3_STATE",
          "bypassValve3_STATE",
          "LiftPos3_STATE",
          "TrayPos3_STATE",
          "StationID4",
          "Station4_MODE",
          "Pressure4_SETPOINT",
          "Flow4_SETPOINT",
          "FluidTemperature4_SETPOINT",
          "P4_SETPOINT",
          "I4_SETPOINT",
          "PID_TRIM_LO4_SETPOINT",
          "PID_TRIM_HI4_SETPOINT",
          "Pressure4_STATE",
          "InputPumpSpeed4_STATE",
          "OutputPumpSpeed4_STATE",
          "AUXHeaterTemperature4_STATE",
          "FluidTemperature4_STATE",
          "AUXHeater4_STATE",
          "MainHeaterTemperature4_STATE",
          "MainHeater4_STATE",
          "LiftUpSwitch4_STATE",
          "LiftWipeSwitch4_STATE",
          "LiftDownSwitch4_STATE",
          "StepperHomeSwitch4_STATE",
          "StepperLimitSwitch4_STATE",
          "bypassValve4_STATE",
          "LiftPos4_STATE",
          "TrayPos4_STATE",
          "IP1_SETUP",
          "IP2_SETUP",
          "IP3_SETUP",
          "IP4_SETUP",
          "SoftwareRev",
          "SystemID",
          "AlarmStatus",
          "NumSamples_SETPOINT",
          "PIDdt_SETPOINT",
          "PULLER",
          "REBOOT",
          "MAX_HEATER_TEMP_C",
          "PID_I_MULTIPLIER",
          "CLEAR_MEMORY",
          "OVERHEAT",
          "GUI_Printbar",
          "GUI_NumStations",
          "RTC_SETUP",
          "PurgeSpeed_SETPOINT",
          "FlushSpeed_SETPOINT",
          "PUMP_FLOWRATE",
          "TrayExtend_SETPOINT",
          "TraySpit_SETPOINT",
          "LiftDown_SETPOINT",
          "LiftWipe_SETPOINT",
          "StepperPos1_STATE",
          "StepperPos2_STATE",
          "StepperPos3_STATE",
          "StepperPos4_STATE"
        ],
        "additionalProperties": false
      }
    },
    "keyReply": {
      "description": "reply to {\"GET\":KEY}: that one key with its value",
      "type": "object",
      "properties": {
        "StationID1": {
          "$ref": "#/$defs/value/StationID1"
        },
        "Station1_MODE": {
          "$ref": "#/$defs/value/Station1_MODE"
        },
        "Pressure1_SETPOINT": {
          "$ref": "#/$defs/value/Pressure1_SETPOINT"
        },
        "Flow1_SETPOINT": {
          "$ref": "#/$defs/value/Flow1_SETPOINT"
        },
        "FluidTemperature1_SETPOINT": {
          "$ref": "#/$defs/value/FluidTemperature1_SETPOINT"
        },
        "P1_SETPOINT": {
          "$ref": "#/$defs/value/P1_SETPOINT"
        },
        "I1_SETPOINT": {
          "$ref": "#/$defs/value/I1_SETPOINT"
        },
        "PID_TRIM_LO1_SETPOINT": {
          "$ref": "#/$defs/value/PID_TRIM_LO1_SETPOINT"
        },
        "PID_TRIM_HI1_SETPOINT": {
          "$ref": "#/$defs/value/PID_TRIM_HI1_SETPOINT"
        },
        "Pressure1_STATE": {
          "$ref": "#/$defs/value/Pressure1_STATE"
        },
        "InputPumpSpeed1_STATE": {
          "$ref": "#/$defs/value/InputPumpSpeed1_STATE"
        },
        "OutputPumpSpeed1_STATE": {
          "$ref": "#/$defs/value/OutputPumpSpeed1_STATE"
        },
        "AUXHeaterTemperature1_STATE": {
          "$ref": "#/$defs/value/AUXHeaterTemperature1_STATE"
        },
        "FluidTemperature1_STATE": {
          "$ref": "#/$defs/value/FluidTemperature1_STATE"
        },
        "AUXHeater1_STATE": {
          "$ref": "#/$defs/value/AUXHeater1_STATE"
        },
        "MainHeaterTemperature1_STATE": {
          "$ref": "#/$defs/value/MainHeaterTemperature1_STATE"
        },
        "MainHeater1_STATE": {
          "$ref": "#/$defs/value/MainHeater1_STATE"
        },
        "LiftUpSwitch1_STATE": {
          "$ref": "#/$defs/value/LiftUpSwitch1_STATE"
        },
        "LiftWipeSwitch1_STATE": {
          "$ref": "#/$defs/value/LiftWipeSwitch1_STATE"
        },
        "LiftDownSwitch1_STATE": {
          "$ref": "#/$defs/value/LiftDownSwitch1_STATE"
        },
        "StepperHomeSwitch1_STATE": {
          "$ref": "#/$defs/value/StepperHomeSwitch1_STATE"
        },
        "StepperLimitSwitch1_STATE": {
          "$ref": "#/$defs/value/StepperLimitSwitch1_STATE"
        },
        "bypassValve1_STATE": {
          "$ref": "#/$defs/value/bypassValve1_STATE"
        },
        "LiftPos1_STATE": {
          "$ref": "#/$defs/value/LiftPos1_STATE"
        },
        "TrayPos1_STATE": {
          "$ref": "#/$defs/value/TrayPos1_STATE"
        },
        "StationID2": {
          "$ref": "#/$defs/value/StationID2"
        },
        "Station2_MODE": {
          "$ref": "#/$defs/value/Station2_MODE"
        },
        "Pressure2_SETPOINT": {
          "$ref": "#/$defs/value/Pressure2_SETPOINT"
        },
        "Flow2_SETPOINT": {
          "$ref": "#/$defs/value/Flow2_SETPOINT"
        },
        "FluidTemperature2_SETPOINT": {
          "$ref": "#/$defs/value/FluidTemperature2_SETPOINT"
        },
        "P2_SETPOINT": {
          "$ref": "#/$defs/value/P2_SETPOINT"
        },
        "I2_SETPOINT": {
          "$ref": "#/$defs/value/I2_SETPOINT"
        },
        "PID_TRIM_LO2_SETPOINT": {
          "$ref": "#/$defs/value/PID_TRIM_LO2_SETPOINT"
        },
        "PID_TRIM_HI2_SETPOINT": {
          "$ref": "#/$defs/value/PID_TRIM_HI2_SETPOINT"
        },
        "Pressure2_STATE": {
          "$ref": "#/$defs/value/Pressure2_STATE"
        },
        "InputPumpSpeed2_STATE": {
          "$ref": "#/$defs/value/InputPumpSpeed2_STATE"
        },
        "OutputPumpSpeed2_STATE": {
          "$ref": "#/$defs/value/OutputPumpSpeed2_STATE"
        },
        "AUXHeaterTemperature2_STATE": {
          "$ref": "#/$defs/value/AUXHeaterTemperature2_STATE"
        },
        "FluidTemperature2_STATE": {
          "$ref": "#/$defs/value/FluidTemperature2_STATE"
        },
        "AUXHeater2_STATE": {
          "$ref": "#/$defs/value/AUXHeater2_STATE"
        },
        "MainHeaterTemperature2_STATE": {
          "$ref": "#/$defs/value/MainHeaterTemperature2_STATE"
        },
        "MainHeater2_STATE": {
          "$ref": "#/$defs/value/MainHeater2_STATE"
        },
        "LiftUpSwitch2_STATE": {
          "$ref": "#/$defs/value/LiftUpSwitch2_STATE"
        },
        "LiftWipeSwitch2_STATE": {
          "$ref": "#/$defs/value/LiftWipeSwitch2_STATE"
        },
        "LiftDownSwitch2_STATE": {
          "$ref": "#/$defs/value/LiftDownSwitch2_STATE"
        },
        "StepperHomeSwitch2_STATE": {
          "$ref": "#/$defs/value/StepperHomeSwitch2_STATE"
        },
        "StepperLimitSwitch2_STATE": {
          "$ref": "#/$defs/value/StepperLimitSwitch2_STATE"
        },
        "bypassValve2_STATE": {
          "$ref": "#/$defs/value/bypassValve2_STATE"
        },
        "LiftPos2_STATE": {
          "$ref": "#/$defs/value/LiftPos2_STATE"
        },
        "TrayPos2_STATE": {
          "$ref": "#/$defs/value/TrayPos2_STATE"
        },
        "StationID3": {
          "$ref": "#/$defs/value/StationID3"
        },
        "Station3_MODE": {
          "$ref": "#/$defs/value/Station3_MODE"
        },
        "Pressure3_SETPOINT": {
          "$ref": "#/$defs/value/Pressure3_SETPOINT"
        },
        "Flow3_SETPOINT": {
          "$ref": "#/$defs/value/Flow3_SETPOINT"
        },
        "FluidTemperature3_SETPOINT": {
          "$ref": "#/$defs/value/FluidTemperature3_SETPOINT"
        },
        "P3_SETPOINT": {
          "$ref": "#/$defs/value/P3_SETPOINT"
        },
        "I3_SETPOINT": {
          "$ref": "#/$defs/value/I3_SETPOINT"
        },
        "PID_TRIM_LO3_SETPOINT": {
          "$ref": "#/$defs/value/PID_TRIM_LO3_SETPOINT"
        },
        "PID_TRIM_HI3_SETPOINT": {
          "$ref": "#/$defs/value/PID_TRIM_HI3_SETPOINT"
        },
        "Pressure3_STATE": {
          "$ref": "#/$defs/value/Pressure3_STATE"
        },
        "InputPumpSpeed3_STATE": {
          "$ref": "#/$defs/value/InputPumpSpeed3_STATE"
        },
        "OutputPumpSpeed3_STATE": {
          "$ref": "#/$defs/value/OutputPumpSpeed3_STATE"
        },
        "AUXHeaterTemperature3_STATE": {
          "$ref": "#/$defs/value/AUXHeaterTemperature3_STATE"
        },
        "FluidTemperature3_STATE": {
          "$ref": "#/$defs/value/FluidTemperature3_STATE"
        },
        "AUXHeater3_STATE": {
          "$ref": "#/$defs/value/AUXHeater3_STATE"
        },
        "MainHeaterTemperature3_STATE": {
          "$ref": "#/$defs/value/MainHeaterTemperature3_STATE"
        },
        "MainHeater3_STATE": {
          "$ref": "#/$defs/value/MainHeater3_STATE"
        },
        "LiftUpSwitch3_STATE": {
          "$ref": "#/$defs/value/LiftUpSwitch3_STATE"
        },
        "LiftWipeSwitch3_STATE": {
          "$ref": "#/$defs/value/LiftWipeSwitch3_STATE"
        },
        "LiftDownSwitch3_STATE": {
          "$ref": "#/$defs/value/LiftDownSwitch3_STATE"
        },
        "StepperHomeSwitch3_STATE": {
          "$ref": "#/$defs/value/StepperHomeSwitch3_STATE"
        },
        "StepperLimitSwitch3_STATE": {
          "$ref": "#/$defs/value/StepperLimitSwitch3_STATE"
        },
        "bypassValve3_STATE": {
          "$ref": "#/$defs/value/bypassValve3_STATE"
        },
        "LiftPos3_STATE": {
          "$ref": "#/$defs/value/LiftPos3_STATE"
        },
        "TrayPos3_STATE": {
          "$ref": "#/$defs/value/TrayPos3_STATE"
        },
        "StationID4": {
          "$ref": "#/$defs/value/StationID4"
        },
        "Station4_MODE": {
          "$ref": "#/$defs/value/Station4_MODE"
        },
        "Pressure4_SETPOINT": {
          "$ref": "#/$defs/value/Pressure4_SETPOINT"
        },
        "Flow4_SETPOINT": {
          "$ref": "#/$defs/value/Flow4_SETPOINT"
        },
        "FluidTemperature4_SETPOINT": {
          "$ref": "#/$defs/value/FluidTemperature4_SETPOINT"
        },
        "P4_SETPOINT": {
          "$ref": "#/$defs/value/P4_SETPOINT"
        },
        "I4_SETPOINT": {
          "$ref": "#/$defs/value/I4_SETPOINT"
        },
        "PID_TRIM_LO4_SETPOINT": {
          "$ref": "#/$defs/value/PID_TRIM_LO4_SETPOINT"
        },
        "PID_TRIM_HI4_SETPOINT": {
          "$ref": "#/$defs/value/PID_TRIM_HI4_SETPOINT"
        },
        "Pressure4_STATE": {
          "$ref": "#/$defs/value/Pressure4_STATE"
        },
        "InputPumpSpeed4_STATE": {
          "$ref": "#/$defs/value/InputPumpSpeed4_STATE"
        },
        "OutputPumpSpeed4_STATE": {
          "$ref": "#/$defs/value/OutputPumpSpeed4_STATE"
        },
        "AUXHeaterTemperature4_STATE": {
          "$ref": "#/$defs/value/AUXHeaterTemperature4_STATE"
        },
        "FluidTemperature4_STATE": {
          "$ref": "#/$defs/value/FluidTemperature4_STATE"
        },
        "AUXHeater4_STATE": {
          "$ref": "#/$defs/value/AUXHeater4_STATE"
        },
        "MainHeaterTemperature4_STATE": {
          "$ref": "#/$defs/value/MainHeaterTemperature4_STATE"
        },
        "MainHeater4_STATE": {
          "$ref": "#/$defs/value/MainHeater4_STATE"
        },
        "LiftUpSwitch4_STATE": {
          "$ref": "#/$defs/value/LiftUpSwitch4_STATE"
        },
        "LiftWipeSwitch4_STATE": {
          "$ref": "#/$defs/value/LiftWipeSwitch4_STATE"
        },
        "LiftDownSwitch4_STATE": {
          "$ref": "#/$defs/value/LiftDownSwitch4_STATE"
        },
        "StepperHomeSwitch4_STATE": {
          "$ref": "#/$defs/value/StepperHomeSwitch4_STATE"
        },
        "StepperLimitSwitch4_STATE": {
          "$ref": "#/$defs/value/StepperLimitSwitch4_STATE"
        },
        "bypassValve4_STATE": {
          "$ref": "#/$defs/value/bypassValve4_STATE"
        },
        "LiftPos4_STATE": {
          "$ref": "#/$defs/value/LiftPos4_STATE"
        },
        "TrayPos4_STATE": {
          "$ref": "#/$defs/value/TrayPos4_STATE"
        },
        "IP1_SETUP": {
          "$ref": "#/$defs/value/IP1_SETUP"
        },
        "IP2_SETUP": {
          "$ref": "#/$defs/value/IP2_SETUP"
        },
        "IP3_SETUP": {
          "$ref": "#/$defs/value/IP3_SETUP"
        },
        "IP4_SETUP": {
          "$ref": "#/$defs/value/IP4_SETUP"
        },
        "SoftwareRev": {
          "$ref": "#/$defs/value/SoftwareRev"
        },
        "SystemID": {
          "$ref": "#/$defs/value/SystemID"
        },
        "AlarmStatus": {
          "$ref": "#/$defs/value/AlarmStatus"
        },
        "NumSamples_SETPOINT": {
          "$ref": "#/$defs/value/NumSamples_SETPOINT"
        },
        "PIDdt_SETPOINT": {
          "$ref": "#/$defs/value/PIDdt_SETPOINT"
        },
        "PULLER": {
          "$ref": "#/$defs/value/PULLER"
        },
        "REBOOT": {
          "$ref": "#/$defs/value/REBOOT"
        },
        "MAX_HEATER_TEMP_C": {
          "$ref": "#/$defs/value/MAX_HEATER_TEMP_C"
        },
        "PID_I_MULTIPLIER": {
          "$ref": "#/$defs/value/PID_I_MULTIPLIER"
        },
        "CLEAR_MEMORY": {
          "$ref": "#/$defs/value/CLEAR_MEMORY"
        },
        "OVERHEAT": {
          "$ref": "#/$defs/value/OVERHEAT"
        },
        "GUI_Printbar": {
          "$ref": "#/$defs/value/GUI_Printbar"
        },
        "GUI_NumStations": {
          "$ref": "#/$defs/value/GUI_NumStations"
        },
        "RTC_SETUP": {
          "$ref": "#/$defs/value/RTC_SETUP"
        },
        "PurgeSpeed_SETPOINT": {
          "$ref": "#/$defs/value/PurgeSpeed_SETPOINT"
        },
        "FlushSpeed_SETPOINT": {
          "$ref": "#/$defs/value/FlushSpeed_SETPOINT"
        },
        "PUMP_FLOWRATE": {
          "$ref": "#/$defs/value/PUMP_FLOWRATE"
        },
        "TrayExtend_SETPOINT": {
          "$ref": "#/$defs/value/TrayExtend_SETPOINT"
        },
        "TraySpit_SETPOINT": {
          "$ref": "#/$defs/value/TraySpit_SETPOINT"
        },
        "LiftDown_SETPOINT": {
          "$ref": "#/$defs/value/LiftDown_SETPOINT"
        },
        "LiftWipe_SETPOINT": {
          "$ref": "#/$defs/value/LiftWipe_SETPOINT"
        },
        "StepperPos1_STATE": {
          "$ref": "#/$defs/value/StepperPos1_STATE"
        },
        "StepperPos2_STATE": {
          "$ref": "#/$defs/value/StepperPos2_STATE"
        },
        "StepperPos3_STATE": {
          "$ref": "#/$defs/value/StepperPos3_STATE"
        },
        "StepperPos4_STATE": {
          "$ref": "#/$defs/value/StepperPos4_STATE"
        }
      },
      "minProperties": 1,
      "maxProperties": 1,
      "additionalProperties": false
    },
    "value": {
      "StationID1": {
        "type": "string",
        "description": "The setting StationID1 as held (settings are not limited to the range an interface offers)."
      },
      "Station1_MODE": {
        "type": "string",
        "description": "Station 1's mode text as last set; a text the station logic does not know is kept and reported, and acts as \"STOP\"."
      },
      "Pressure1_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "pu",
        "description": "The setting Pressure1_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "Flow1_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "%",
        "description": "The setting Flow1_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "FluidTemperature1_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "°C",
        "description": "The setting FluidTemperature1_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "P1_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "%/pu",
        "description": "The setting P1_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "I1_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "%/(pu s)",
        "description": "The setting I1_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "PID_TRIM_LO1_SETPOINT": {
        "type": "integer",
        "x-unit": "%",
        "description": "The setting PID_TRIM_LO1_SETPOINT as held (settings are not limited to the range an interface offers), rounded half away from zero to a whole number."
      },
      "PID_TRIM_HI1_SETPOINT": {
        "type": "integer",
        "x-unit": "%",
        "description": "The setting PID_TRIM_HI1_SETPOINT as held (settings are not limited to the range an interface offers), rounded half away from zero to a whole number."
      },
      "Pressure1_STATE": {
        "type": "integer",
        "x-unit": "pu",
        "description": "Station 1's pressure, rounded to whole pu. The pressure loop works only on a pressure strictly between -500 and 500 pu (a pressure within half a pu of either bound reports as the bound). At or beyond either bound it writes 0 % to both pumps and clears its integral; PURGE and FLUSH stop the inlet pump at 500 pu and above.",
        "anyOf": [
          {
            "title": "reading",
            "minimum": -499,
            "maximum": 499,
            "description": "a pressure the loop regulates on"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: analog module 1 (expansion position 0) is absent, so no station has a pressure or temperature reading; the pressure loop stops both pumps"
          },
          {
            "title": "out of range",
            "anyOf": [
              {
                "maximum": -500
              },
              {
                "minimum": 500
              }
            ],
            "description": "at or beyond ±500 pu: the sensor is disconnected (about -1248 pu), or analog module 2 is absent for stations 3 and 4 (about -1171 pu), or the pressure is truly that high; the pressure loop writes 0 % to both pumps and clears its integral"
          }
        ]
      },
      "InputPumpSpeed1_STATE": {
        "type": "integer",
        "x-unit": "flow",
        "description": "Station 1's inlet pump delivery as estimated from its commanded speed (nothing measures it): PUMP_FLOWRATE x speed % / 100, in the unit of PUMP_FLOWRATE (\"flow\"), rounded; 0 to PUMP_FLOWRATE (settings are not limited, so a negative PUMP_FLOWRATE gives negative values). Not refreshed while analog module 1 is absent."
      },
      "OutputPumpSpeed1_STATE": {
        "type": "integer",
        "x-unit": "flow",
        "description": "Station 1's outlet pump delivery as estimated from its commanded speed (nothing measures it): PUMP_FLOWRATE x speed % / 100, in the unit of PUMP_FLOWRATE (\"flow\"), rounded; 0 to PUMP_FLOWRATE (settings are not limited, so a negative PUMP_FLOWRATE gives negative values). Not refreshed while analog module 1 is absent."
      },
      "AUXHeaterTemperature1_STATE": {
        "type": "integer",
        "x-unit": "°C",
        "description": "Station 1's aux heater temperature, rounded to whole °C. 999 is no reading: the probe reads below 0 °C (broken or disconnected), or analog module 1 is absent (every station's pressure and temperatures then read 999). The overheat watchdog latches OVERHEAT (the four heater relays open) on a reading above MAX_HEATER_TEMP_C + 20 °C (120 °C by default) that is below 999.",
        "anyOf": [
          {
            "title": "reading",
            "minimum": 0,
            "maximum": 998,
            "description": "a temperature; above MAX_HEATER_TEMP_C + 20 °C an overheat"
          },
          {
            "title": "no reading",
            "minimum": 999,
            "description": "999: no reading; the aux heater is switched off (the marker stands above its setpoint); the overheat watchdog ignores it"
          }
        ]
      },
      "FluidTemperature1_STATE": {
        "type": "integer",
        "x-unit": "°C",
        "description": "Station 1's fluid temperature, rounded to whole °C. 999 is no reading: the probe reads below 0 °C (broken or disconnected), or analog module 1 is absent (every station's pressure and temperatures then read 999).",
        "anyOf": [
          {
            "title": "reading",
            "minimum": 0,
            "maximum": 998,
            "description": "a temperature"
          },
          {
            "title": "no reading",
            "minimum": 999,
            "description": "999: no reading; the aux heater is switched off at once and the main heater at the end of its minimum on time (the marker stands above any setpoint)"
          }
        ]
      },
      "AUXHeater1_STATE": {
        "type": "integer",
        "description": "1 while the aux heater output is on (10 V), else 0 (station 1).",
        "enum": [
          0,
          1
        ]
      },
      "MainHeaterTemperature1_STATE": {
        "type": "integer",
        "x-unit": "°C",
        "description": "Station 1's main heater temperature, rounded to whole °C. 999 is no reading: the probe reads below 0 °C (broken or disconnected), or analog module 1 is absent (every station's pressure and temperatures then read 999). The overheat watchdog latches OVERHEAT (the four heater relays open) on a reading above MAX_HEATER_TEMP_C + 20 °C (120 °C by default) that is below 999. Its thermocouple is read through the digital module that serves the station (module 1: stations 1 and 2; module 2: stations 3 and 4): while that module is absent the input reads as the marker scaled, about 111 °C, which the controller takes as a temperature (above MAX_HEATER_TEMP_C at its default 100 °C, so the main heater is held off, but below the overheat limit).",
        "anyOf": [
          {
            "title": "reading",
            "minimum": 0,
            "maximum": 998,
            "description": "a temperature; above MAX_HEATER_TEMP_C + 20 °C an overheat"
          },
          {
            "title": "no reading",
            "minimum": 999,
            "description": "999: no reading; the main heater is held off (the marker stands above MAX_HEATER_TEMP_C); the overheat watchdog ignores it"
          }
        ]
      },
      "MainHeater1_STATE": {
        "type": "integer",
        "description": "1 while the main heater output is on, else 0 (station 1).",
        "enum": [
          0,
          1
        ]
      },
      "LiftUpSwitch1_STATE": {
        "type": "integer",
        "description": "The level of print bar 1's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "LiftWipeSwitch1_STATE": {
        "type": "integer",
        "description": "The level of print bar 1's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "LiftDownSwitch1_STATE": {
        "type": "integer",
        "description": "The level of print bar 1's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "StepperHomeSwitch1_STATE": {
        "type": "integer",
        "description": "The level of print bar 1's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "StepperLimitSwitch1_STATE": {
        "type": "integer",
        "description": "The level of print bar 1's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "bypassValve1_STATE": {
        "type": "integer",
        "description": "1 while the bypass valve is open, else 0 (station 1).",
        "enum": [
          0,
          1
        ]
      },
      "LiftPos1_STATE": {
        "type": "integer",
        "x-unit": "steps",
        "description": "The position of print bar 1's lift axis."
      },
      "TrayPos1_STATE": {
        "type": "integer",
        "x-unit": "steps",
        "description": "The position of print bar 1's tray axis."
      },
      "StationID2": {
        "type": "string",
        "description": "The setting StationID2 as held (settings are not limited to the range an interface offers)."
      },
      "Station2_MODE": {
        "type": "string",
        "description": "Station 2's mode text as last set; a text the station logic does not know is kept and reported, and acts as \"STOP\"."
      },
      "Pressure2_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "pu",
        "description": "The setting Pressure2_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "Flow2_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "%",
        "description": "The setting Flow2_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "FluidTemperature2_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "°C",
        "description": "The setting FluidTemperature2_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "P2_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "%/pu",
        "description": "The setting P2_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "I2_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "%/(pu s)",
        "description": "The setting I2_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "PID_TRIM_LO2_SETPOINT": {
        "type": "integer",
        "x-unit": "%",
        "description": "The setting PID_TRIM_LO2_SETPOINT as held (settings are not limited to the range an interface offers), rounded half away from zero to a whole number."
      },
      "PID_TRIM_HI2_SETPOINT": {
        "type": "integer",
        "x-unit": "%",
        "description": "The setting PID_TRIM_HI2_SETPOINT as held (settings are not limited to the range an interface offers), rounded half away from zero to a whole number."
      },
      "Pressure2_STATE": {
        "type": "integer",
        "x-unit": "pu",
        "description": "Station 2's pressure, rounded to whole pu. The pressure loop works only on a pressure strictly between -500 and 500 pu (a pressure within half a pu of either bound reports as the bound). At or beyond either bound it writes 0 % to both pumps and clears its integral; PURGE and FLUSH stop the inlet pump at 500 pu and above.",
        "anyOf": [
          {
            "title": "reading",
            "minimum": -499,
            "maximum": 499,
            "description": "a pressure the loop regulates on"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: analog module 1 (expansion position 0) is absent, so no station has a pressure or temperature reading; the pressure loop stops both pumps"
          },
          {
            "title": "out of range",
            "anyOf": [
              {
                "maximum": -500
              },
              {
                "minimum": 500
              }
            ],
            "description": "at or beyond ±500 pu: the sensor is disconnected (about -1248 pu), or analog module 2 is absent for stations 3 and 4 (about -1171 pu), or the pressure is truly that high; the pressure loop writes 0 % to both pumps and clears its integral"
          }
        ]
      },
      "InputPumpSpeed2_STATE": {
        "type": "integer",
        "x-unit": "flow",
        "description": "Station 2's inlet pump delivery as estimated from its commanded speed (nothing measures it): PUMP_FLOWRATE x speed % / 100, in the unit of PUMP_FLOWRATE (\"flow\"), rounded; 0 to PUMP_FLOWRATE (settings are not limited, so a negative PUMP_FLOWRATE gives negative values). Not refreshed while analog module 1 is absent."
      },
      "OutputPumpSpeed2_STATE": {
        "type": "integer",
        "x-unit": "flow",
        "description": "Station 2's outlet pump delivery as estimated from its commanded speed (nothing measures it): PUMP_FLOWRATE x speed % / 100, in the unit of PUMP_FLOWRATE (\"flow\"), rounded; 0 to PUMP_FLOWRATE (settings are not limited, so a negative PUMP_FLOWRATE gives negative values). Not refreshed while analog module 1 is absent."
      },
      "AUXHeaterTemperature2_STATE": {
        "type": "integer",
        "x-unit": "°C",
        "description": "Station 2's aux heater temperature, rounded to whole °C. 999 is no reading: the probe reads below 0 °C (broken or disconnected), or analog module 1 is absent (every station's pressure and temperatures then read 999). The overheat watchdog latches OVERHEAT (the four heater relays open) on a reading above MAX_HEATER_TEMP_C + 20 °C (120 °C by default) that is below 999.",
        "anyOf": [
          {
            "title": "reading",
            "minimum": 0,
            "maximum": 998,
            "description": "a temperature; above MAX_HEATER_TEMP_C + 20 °C an overheat"
          },
          {
            "title": "no reading",
            "minimum": 999,
            "description": "999: no reading; the aux heater is switched off (the marker stands above its setpoint); the overheat watchdog ignores it"
          }
        ]
      },
      "FluidTemperature2_STATE": {
        "type": "integer",
        "x-unit": "°C",
        "description": "Station 2's fluid temperature, rounded to whole °C. 999 is no reading: the probe reads below 0 °C (broken or disconnected), or analog module 1 is absent (every station's pressure and temperatures then read 999).",
        "anyOf": [
          {
            "title": "reading",
            "minimum": 0,
            "maximum": 998,
            "description": "a temperature"
          },
          {
            "title": "no reading",
            "minimum": 999,
            "description": "999: no reading; the aux heater is switched off at once and the main heater at the end of its minimum on time (the marker stands above any setpoint)"
          }
        ]
      },
      "AUXHeater2_STATE": {
        "type": "integer",
        "description": "1 while the aux heater output is on (10 V), else 0 (station 2).",
        "enum": [
          0,
          1
        ]
      },
      "MainHeaterTemperature2_STATE": {
        "type": "integer",
        "x-unit": "°C",
        "description": "Station 2's main heater temperature, rounded to whole °C. 999 is no reading: the probe reads below 0 °C (broken or disconnected), or analog module 1 is absent (every station's pressure and temperatures then read 999). The overheat watchdog latches OVERHEAT (the four heater relays open) on a reading above MAX_HEATER_TEMP_C + 20 °C (120 °C by default) that is below 999. Its thermocouple is read through the digital module that serves the station (module 1: stations 1 and 2; module 2: stations 3 and 4): while that module is absent the input reads as the marker scaled, about 111 °C, which the controller takes as a temperature (above MAX_HEATER_TEMP_C at its default 100 °C, so the main heater is held off, but below the overheat limit).",
        "anyOf": [
          {
            "title": "reading",
            "minimum": 0,
            "maximum": 998,
            "description": "a temperature; above MAX_HEATER_TEMP_C + 20 °C an overheat"
          },
          {
            "title": "no reading",
            "minimum": 999,
            "description": "999: no reading; the main heater is held off (the marker stands above MAX_HEATER_TEMP_C); the overheat watchdog ignores it"
          }
        ]
      },
      "MainHeater2_STATE": {
        "type": "integer",
        "description": "1 while the main heater output is on, else 0 (station 2).",
        "enum": [
          0,
          1
        ]
      },
      "LiftUpSwitch2_STATE": {
        "type": "integer",
        "description": "The level of print bar 2's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "LiftWipeSwitch2_STATE": {
        "type": "integer",
        "description": "The level of print bar 2's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "LiftDownSwitch2_STATE": {
        "type": "integer",
        "description": "The level of print bar 2's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "StepperHomeSwitch2_STATE": {
        "type": "integer",
        "description": "The level of print bar 2's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "StepperLimitSwitch2_STATE": {
        "type": "integer",
        "description": "The level of print bar 2's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "bypassValve2_STATE": {
        "type": "integer",
        "description": "1 while the bypass valve is open, else 0 (station 2).",
        "enum": [
          0,
          1
        ]
      },
      "LiftPos2_STATE": {
        "type": "integer",
        "x-unit": "steps",
        "description": "The position of print bar 2's lift axis."
      },
      "TrayPos2_STATE": {
        "type": "integer",
        "x-unit": "steps",
        "description": "The position of print bar 2's tray axis."
      },
      "StationID3": {
        "type": "string",
        "description": "The setting StationID3 as held (settings are not limited to the range an interface offers)."
      },
      "Station3_MODE": {
        "type": "string",
        "description": "Station 3's mode text as last set; a text the station logic does not know is kept and reported, and acts as \"STOP\"."
      },
      "Pressure3_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "pu",
        "description": "The setting Pressure3_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "Flow3_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "%",
        "description": "The setting Flow3_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "FluidTemperature3_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "°C",
        "description": "The setting FluidTemperature3_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "P3_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "%/pu",
        "description": "The setting P3_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "I3_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "%/(pu s)",
        "description": "The setting I3_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "PID_TRIM_LO3_SETPOINT": {
        "type": "integer",
        "x-unit": "%",
        "description": "The setting PID_TRIM_LO3_SETPOINT as held (settings are not limited to the range an interface offers), rounded half away from zero to a whole number."
      },
      "PID_TRIM_HI3_SETPOINT": {
        "type": "integer",
        "x-unit": "%",
        "description": "The setting PID_TRIM_HI3_SETPOINT as held (settings are not limited to the range an interface offers), rounded half away from zero to a whole number."
      },
      "Pressure3_STATE": {
        "type": "integer",
        "x-unit": "pu",
        "description": "Station 3's pressure, rounded to whole pu. The pressure loop works only on a pressure strictly between -500 and 500 pu (a pressure within half a pu of either bound reports as the bound). At or beyond either bound it writes 0 % to both pumps and clears its integral; PURGE and FLUSH stop the inlet pump at 500 pu and above.",
        "anyOf": [
          {
            "title": "reading",
            "minimum": -499,
            "maximum": 499,
            "description": "a pressure the loop regulates on"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: analog module 1 (expansion position 0) is absent, so no station has a pressure or temperature reading; the pressure loop stops both pumps"
          },
          {
            "title": "out of range",
            "anyOf": [
              {
                "maximum": -500
              },
              {
                "minimum": 500
              }
            ],
            "description": "at or beyond ±500 pu: the sensor is disconnected (about -1248 pu), or analog module 2 is absent for stations 3 and 4 (about -1171 pu), or the pressure is truly that high; the pressure loop writes 0 % to both pumps and clears its integral"
          }
        ]
      },
      "InputPumpSpeed3_STATE": {
        "type": "integer",
        "x-unit": "flow",
        "description": "Station 3's inlet pump delivery as estimated from its commanded speed (nothing measures it): PUMP_FLOWRATE x speed % / 100, in the unit of PUMP_FLOWRATE (\"flow\"), rounded; 0 to PUMP_FLOWRATE (settings are not limited, so a negative PUMP_FLOWRATE gives negative values). Not refreshed while analog module 1 is absent."
      },
      "OutputPumpSpeed3_STATE": {
        "type": "integer",
        "x-unit": "flow",
        "description": "Station 3's outlet pump delivery as estimated from its commanded speed (nothing measures it): PUMP_FLOWRATE x speed % / 100, in the unit of PUMP_FLOWRATE (\"flow\"), rounded; 0 to PUMP_FLOWRATE (settings are not limited, so a negative PUMP_FLOWRATE gives negative values). Not refreshed while analog module 1 is absent."
      },
      "AUXHeaterTemperature3_STATE": {
        "type": "integer",
        "x-unit": "°C",
        "description": "Station 3's aux heater temperature, rounded to whole °C. 999 is no reading: the probe reads below 0 °C (broken or disconnected), or analog module 1 is absent (every station's pressure and temperatures then read 999). The overheat watchdog latches OVERHEAT (the four heater relays open) on a reading above MAX_HEATER_TEMP_C + 20 °C (120 °C by default) that is below 999.",
        "anyOf": [
          {
            "title": "reading",
            "minimum": 0,
            "maximum": 998,
            "description": "a temperature; above MAX_HEATER_TEMP_C + 20 °C an overheat"
          },
          {
            "title": "no reading",
            "minimum": 999,
            "description": "999: no reading; the aux heater is switched off (the marker stands above its setpoint); the overheat watchdog ignores it"
          }
        ]
      },
      "FluidTemperature3_STATE": {
        "type": "integer",
        "x-unit": "°C",
        "description": "Station 3's fluid temperature, rounded to whole °C. 999 is no reading: the probe reads below 0 °C (broken or disconnected), or analog module 1 is absent (every station's pressure and temperatures then read 999).",
        "anyOf": [
          {
            "title": "reading",
            "minimum": 0,
            "maximum": 998,
            "description": "a temperature"
          },
          {
            "title": "no reading",
            "minimum": 999,
            "description": "999: no reading; the aux heater is switched off at once and the main heater at the end of its minimum on time (the marker stands above any setpoint)"
          }
        ]
      },
      "AUXHeater3_STATE": {
        "type": "integer",
        "description": "1 while the aux heater output is on (10 V), else 0 (station 3).",
        "enum": [
          0,
          1
        ]
      },
      "MainHeaterTemperature3_STATE": {
        "type": "integer",
        "x-unit": "°C",
        "description": "Station 3's main heater temperature, rounded to whole °C. 999 is no reading: the probe reads below 0 °C (broken or disconnected), or analog module 1 is absent (every station's pressure and temperatures then read 999). The overheat watchdog latches OVERHEAT (the four heater relays open) on a reading above MAX_HEATER_TEMP_C + 20 °C (120 °C by default) that is below 999. Its thermocouple is read through the digital module that serves the station (module 1: stations 1 and 2; module 2: stations 3 and 4): while that module is absent the input reads as the marker scaled, about 111 °C, which the controller takes as a temperature (above MAX_HEATER_TEMP_C at its default 100 °C, so the main heater is held off, but below the overheat limit).",
        "anyOf": [
          {
            "title": "reading",
            "minimum": 0,
            "maximum": 998,
            "description": "a temperature; above MAX_HEATER_TEMP_C + 20 °C an overheat"
          },
          {
            "title": "no reading",
            "minimum": 999,
            "description": "999: no reading; the main heater is held off (the marker stands above MAX_HEATER_TEMP_C); the overheat watchdog ignores it"
          }
        ]
      },
      "MainHeater3_STATE": {
        "type": "integer",
        "description": "1 while the main heater output is on, else 0 (station 3).",
        "enum": [
          0,
          1
        ]
      },
      "LiftUpSwitch3_STATE": {
        "type": "integer",
        "description": "The level of print bar 3's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "LiftWipeSwitch3_STATE": {
        "type": "integer",
        "description": "The level of print bar 3's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "LiftDownSwitch3_STATE": {
        "type": "integer",
        "description": "The level of print bar 3's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "StepperHomeSwitch3_STATE": {
        "type": "integer",
        "description": "The level of print bar 3's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "StepperLimitSwitch3_STATE": {
        "type": "integer",
        "description": "The level of print bar 3's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "bypassValve3_STATE": {
        "type": "integer",
        "description": "1 while the bypass valve is open, else 0 (station 3).",
        "enum": [
          0,
          1
        ]
      },
      "LiftPos3_STATE": {
        "type": "integer",
        "x-unit": "steps",
        "description": "The position of print bar 3's lift axis."
      },
      "TrayPos3_STATE": {
        "type": "integer",
        "x-unit": "steps",
        "description": "The position of print bar 3's tray axis."
      },
      "StationID4": {
        "type": "string",
        "description": "The setting StationID4 as held (settings are not limited to the range an interface offers)."
      },
      "Station4_MODE": {
        "type": "string",
        "description": "Station 4's mode text as last set; a text the station logic does not know is kept and reported, and acts as \"STOP\"."
      },
      "Pressure4_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "pu",
        "description": "The setting Pressure4_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "Flow4_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "%",
        "description": "The setting Flow4_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "FluidTemperature4_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "°C",
        "description": "The setting FluidTemperature4_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "P4_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "%/pu",
        "description": "The setting P4_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "I4_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "%/(pu s)",
        "description": "The setting I4_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "PID_TRIM_LO4_SETPOINT": {
        "type": "integer",
        "x-unit": "%",
        "description": "The setting PID_TRIM_LO4_SETPOINT as held (settings are not limited to the range an interface offers), rounded half away from zero to a whole number."
      },
      "PID_TRIM_HI4_SETPOINT": {
        "type": "integer",
        "x-unit": "%",
        "description": "The setting PID_TRIM_HI4_SETPOINT as held (settings are not limited to the range an interface offers), rounded half away from zero to a whole number."
      },
      "Pressure4_STATE": {
        "type": "integer",
        "x-unit": "pu",
        "description": "Station 4's pressure, rounded to whole pu. The pressure loop works only on a pressure strictly between -500 and 500 pu (a pressure within half a pu of either bound reports as the bound). At or beyond either bound it writes 0 % to both pumps and clears its integral; PURGE and FLUSH stop the inlet pump at 500 pu and above.",
        "anyOf": [
          {
            "title": "reading",
            "minimum": -499,
            "maximum": 499,
            "description": "a pressure the loop regulates on"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: analog module 1 (expansion position 0) is absent, so no station has a pressure or temperature reading; the pressure loop stops both pumps"
          },
          {
            "title": "out of range",
            "anyOf": [
              {
                "maximum": -500
              },
              {
                "minimum": 500
              }
            ],
            "description": "at or beyond ±500 pu: the sensor is disconnected (about -1248 pu), or analog module 2 is absent for stations 3 and 4 (about -1171 pu), or the pressure is truly that high; the pressure loop writes 0 % to both pumps and clears its integral"
          }
        ]
      },
      "InputPumpSpeed4_STATE": {
        "type": "integer",
        "x-unit": "flow",
        "description": "Station 4's inlet pump delivery as estimated from its commanded speed (nothing measures it): PUMP_FLOWRATE x speed % / 100, in the unit of PUMP_FLOWRATE (\"flow\"), rounded; 0 to PUMP_FLOWRATE (settings are not limited, so a negative PUMP_FLOWRATE gives negative values). Not refreshed while analog module 1 is absent."
      },
      "OutputPumpSpeed4_STATE": {
        "type": "integer",
        "x-unit": "flow",
        "description": "Station 4's outlet pump delivery as estimated from its commanded speed (nothing measures it): PUMP_FLOWRATE x speed % / 100, in the unit of PUMP_FLOWRATE (\"flow\"), rounded; 0 to PUMP_FLOWRATE (settings are not limited, so a negative PUMP_FLOWRATE gives negative values). Not refreshed while analog module 1 is absent."
      },
      "AUXHeaterTemperature4_STATE": {
        "type": "integer",
        "x-unit": "°C",
        "description": "Station 4's aux heater temperature, rounded to whole °C. 999 is no reading: the probe reads below 0 °C (broken or disconnected), or analog module 1 is absent (every station's pressure and temperatures then read 999). The overheat watchdog latches OVERHEAT (the four heater relays open) on a reading above MAX_HEATER_TEMP_C + 20 °C (120 °C by default) that is below 999.",
        "anyOf": [
          {
            "title": "reading",
            "minimum": 0,
            "maximum": 998,
            "description": "a temperature; above MAX_HEATER_TEMP_C + 20 °C an overheat"
          },
          {
            "title": "no reading",
            "minimum": 999,
            "description": "999: no reading; the aux heater is switched off (the marker stands above its setpoint); the overheat watchdog ignores it"
          }
        ]
      },
      "FluidTemperature4_STATE": {
        "type": "integer",
        "x-unit": "°C",
        "description": "Station 4's fluid temperature, rounded to whole °C. 999 is no reading: the probe reads below 0 °C (broken or disconnected), or analog module 1 is absent (every station's pressure and temperatures then read 999).",
        "anyOf": [
          {
            "title": "reading",
            "minimum": 0,
            "maximum": 998,
            "description": "a temperature"
          },
          {
            "title": "no reading",
            "minimum": 999,
            "description": "999: no reading; the aux heater is switched off at once and the main heater at the end of its minimum on time (the marker stands above any setpoint)"
          }
        ]
      },
      "AUXHeater4_STATE": {
        "type": "integer",
        "description": "1 while the aux heater output is on (10 V), else 0 (station 4).",
        "enum": [
          0,
          1
        ]
      },
      "MainHeaterTemperature4_STATE": {
        "type": "integer",
        "x-unit": "°C",
        "description": "Station 4's main heater temperature, rounded to whole °C. 999 is no reading: the probe reads below 0 °C (broken or disconnected), or analog module 1 is absent (every station's pressure and temperatures then read 999). The overheat watchdog latches OVERHEAT (the four heater relays open) on a reading above MAX_HEATER_TEMP_C + 20 °C (120 °C by default) that is below 999. Its thermocouple is read through the digital module that serves the station (module 1: stations 1 and 2; module 2: stations 3 and 4): while that module is absent the input reads as the marker scaled, about 111 °C, which the controller takes as a temperature (above MAX_HEATER_TEMP_C at its default 100 °C, so the main heater is held off, but below the overheat limit).",
        "anyOf": [
          {
            "title": "reading",
            "minimum": 0,
            "maximum": 998,
            "description": "a temperature; above MAX_HEATER_TEMP_C + 20 °C an overheat"
          },
          {
            "title": "no reading",
            "minimum": 999,
            "description": "999: no reading; the main heater is held off (the marker stands above MAX_HEATER_TEMP_C); the overheat watchdog ignores it"
          }
        ]
      },
      "MainHeater4_STATE": {
        "type": "integer",
        "description": "1 while the main heater output is on, else 0 (station 4).",
        "enum": [
          0,
          1
        ]
      },
      "LiftUpSwitch4_STATE": {
        "type": "integer",
        "description": "The level of print bar 4's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "LiftWipeSwitch4_STATE": {
        "type": "integer",
        "description": "The level of print bar 4's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "LiftDownSwitch4_STATE": {
        "type": "integer",
        "description": "The level of print bar 4's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "StepperHomeSwitch4_STATE": {
        "type": "integer",
        "description": "The level of print bar 4's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "StepperLimitSwitch4_STATE": {
        "type": "integer",
        "description": "The level of print bar 4's switch input, 0 or 1; 999 when the digital module it is on is absent.",
        "anyOf": [
          {
            "title": "level",
            "enum": [
              0,
              1
            ],
            "description": "the switch input's level"
          },
          {
            "title": "no reading",
            "const": 999,
            "description": "999: the digital module the switch is on is absent"
          }
        ]
      },
      "bypassValve4_STATE": {
        "type": "integer",
        "description": "1 while the bypass valve is open, else 0 (station 4).",
        "enum": [
          0,
          1
        ]
      },
      "LiftPos4_STATE": {
        "type": "integer",
        "x-unit": "steps",
        "description": "The position of print bar 4's lift axis."
      },
      "TrayPos4_STATE": {
        "type": "integer",
        "x-unit": "steps",
        "description": "The position of print bar 4's tray axis."
      },
      "IP1_SETUP": {
        "type": "integer",
        "description": "The setting IP1_SETUP as held (settings are not limited to the range an interface offers)."
      },
      "IP2_SETUP": {
        "type": "integer",
        "description": "The setting IP2_SETUP as held (settings are not limited to the range an interface offers)."
      },
      "IP3_SETUP": {
        "type": "integer",
        "description": "The setting IP3_SETUP as held (settings are not limited to the range an interface offers)."
      },
      "IP4_SETUP": {
        "type": "integer",
        "description": "The setting IP4_SETUP as held (settings are not limited to the range an interface offers)."
      },
      "SoftwareRev": {
        "type": "string",
        "description": "The firmware's identity text."
      },
      "SystemID": {
        "type": "string",
        "description": "The setting SystemID as held (settings are not limited to the range an interface offers)."
      },
      "AlarmStatus": {
        "type": "string",
        "description": "The alarm text."
      },
      "NumSamples_SETPOINT": {
        "type": "integer",
        "x-unit": "samples",
        "description": "Samples in the moving average of each analog input."
      },
      "PIDdt_SETPOINT": {
        "type": "integer",
        "x-unit": "ms",
        "description": "The setting PIDdt_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "PULLER": {
        "type": "integer",
        "description": "The setting PULLER as held (settings are not limited to the range an interface offers)."
      },
      "REBOOT": {
        "type": "integer",
        "description": "The setting REBOOT as held (settings are not limited to the range an interface offers)."
      },
      "MAX_HEATER_TEMP_C": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "°C",
        "description": "The setting MAX_HEATER_TEMP_C as held (settings are not limited to the range an interface offers)."
      },
      "PID_I_MULTIPLIER": {
        "type": [
          "number",
          "null"
        ],
        "description": "The setting PID_I_MULTIPLIER as held (settings are not limited to the range an interface offers)."
      },
      "CLEAR_MEMORY": {
        "type": "integer",
        "description": "The setting CLEAR_MEMORY as held (settings are not limited to the range an interface offers)."
      },
      "OVERHEAT": {
        "type": "integer",
        "description": "The setting OVERHEAT as held (settings are not limited to the range an interface offers)."
      },
      "GUI_Printbar": {
        "type": "integer",
        "description": "The setting GUI_Printbar as held (settings are not limited to the range an interface offers)."
      },
      "GUI_NumStations": {
        "type": "integer",
        "description": "The setting GUI_NumStations as held (settings are not limited to the range an interface offers)."
      },
      "RTC_SETUP": {
        "type": "string",
        "description": "The setting RTC_SETUP as held (settings are not limited to the range an interface offers)."
      },
      "PurgeSpeed_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "%",
        "description": "The setting PurgeSpeed_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "FlushSpeed_SETPOINT": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "%",
        "description": "The setting FlushSpeed_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "PUMP_FLOWRATE": {
        "type": [
          "number",
          "null"
        ],
        "x-unit": "flow",
        "description": "The setting PUMP_FLOWRATE as held (settings are not limited to the range an interface offers)."
      },
      "TrayExtend_SETPOINT": {
        "type": "integer",
        "x-unit": "steps",
        "description": "The setting TrayExtend_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "TraySpit_SETPOINT": {
        "type": "integer",
        "x-unit": "steps",
        "description": "The setting TraySpit_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "LiftDown_SETPOINT": {
        "type": "integer",
        "x-unit": "steps",
        "description": "The setting LiftDown_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "LiftWipe_SETPOINT": {
        "type": "integer",
        "x-unit": "steps",
        "description": "The setting LiftWipe_SETPOINT as held (settings are not limited to the range an interface offers)."
      },
      "StepperPos1_STATE": {
        "type": "integer",
        "x-unit": "steps",
        "description": "The position of stepper axis 1."
      },
      "StepperPos2_STATE": {
        "type": "integer",
        "x-unit": "steps",
        "description": "The position of stepper axis 2."
      },
      "StepperPos3_STATE": {
        "type": "integer",
        "x-unit": "steps",
        "description": "The position of stepper axis 3."
      },
      "StepperPos4_STATE": {
        "type": "integer",
        "x-unit": "steps",
        "description": "The position of stepper axis 4."
      }
    },
    "ok": {
      "description": "HTTP body of a line that has no reply (a setting, an action)",
      "const": {
        "OK": 1
      }
    },
    "error": {
      "description": "error reply of a line that does not parse, or of a report that overflowed",
      "type": "object",
      "properties": {
        "JSON_ERROR": {
          "enum": [
            "EmptyInput",
            "IncompleteInput",
            "InvalidInput",
            "NoMemory",
            "TooDeep",
            "OVERFLOW"
          ]
        },
        "JSON_CAPACITY": {
          "type": "integer"
        },
        "JSON_USAGE": {
          "type": "integer"
        }
      },
      "required": [
        "JSON_ERROR"
      ],
      "additionalProperties": false
    },
    "httpError": {
      "description": "error body of the HTTP endpoint: 400 for a request it refuses, 200 for a reply that did not come in time",
      "type": "object",
      "properties": {
        "HTTP_ERROR": {
          "enum": [
            "request too large",
            "no JSON command found",
            "command queue full",
            "response timeout"
          ]
        }
      },
      "required": [
        "HTTP_ERROR"
      ],
      "additionalProperties": false
    },
    "unknownKey": {
      "description": "reply to {\"GET\":SELECTOR} when the selector names nothing",
      "type": "null"
    }
  }
};
