// Generated from protocol/key_table.cpp by qelo-protocol-doc: do not edit by hand.
// docs/protocol.schema.json, as a script so that the page reads it from disk too.
window.QELO_PROTOCOL_SCHEMA = {
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "$id": "protocol.schema.json",
  "title": "Controller command protocol",
  "description": "Generated from protocol/key_table.cpp by qelo-protocol-doc: do not edit by hand. A command line is $defs/command; the reply to a report group is $defs/report/<group>. x-unit, x-stored and x-apply (the place in the apply order) come from the key table.",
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
          "default": ""
        },
        "StationID2": {
          "type": "string",
          "x-stored": true,
          "x-apply": 10,
          "default": ""
        },
        "StationID3": {
          "type": "string",
          "x-stored": true,
          "x-apply": 10,
          "default": ""
        },
        "StationID4": {
          "type": "string",
          "x-stored": true,
          "x-apply": 10,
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
          "default": "STOP"
        },
        "Pressure1_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 135.0,
          "x-unit": "pu",
          "x-stored": true,
          "x-apply": 3,
          "default": 0.0
        },
        "Pressure2_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 135.0,
          "x-unit": "pu",
          "x-stored": true,
          "x-apply": 3,
          "default": 0.0
        },
        "Pressure3_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 135.0,
          "x-unit": "pu",
          "x-stored": true,
          "x-apply": 3,
          "default": 0.0
        },
        "Pressure4_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 135.0,
          "x-unit": "pu",
          "x-stored": true,
          "x-apply": 3,
          "default": 0.0
        },
        "Flow1_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 4,
          "default": 0.0
        },
        "Flow2_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 4,
          "default": 0.0
        },
        "Flow3_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 4,
          "default": 0.0
        },
        "Flow4_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 4,
          "default": 0.0
        },
        "FluidTemperature1_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "°C",
          "x-stored": true,
          "x-apply": 5,
          "default": 0.0
        },
        "FluidTemperature2_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "°C",
          "x-stored": true,
          "x-apply": 5,
          "default": 0.0
        },
        "FluidTemperature3_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "°C",
          "x-stored": true,
          "x-apply": 5,
          "default": 0.0
        },
        "FluidTemperature4_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "°C",
          "x-stored": true,
          "x-apply": 5,
          "default": 0.0
        },
        "P1_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 10.0,
          "x-unit": "%/pu",
          "x-stored": true,
          "x-apply": 6,
          "default": 0.1
        },
        "P2_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 10.0,
          "x-unit": "%/pu",
          "x-stored": true,
          "x-apply": 6,
          "default": 0.1
        },
        "P3_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 10.0,
          "x-unit": "%/pu",
          "x-stored": true,
          "x-apply": 6,
          "default": 0.1
        },
        "P4_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 10.0,
          "x-unit": "%/pu",
          "x-stored": true,
          "x-apply": 6,
          "default": 0.1
        },
        "I1_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 1.0,
          "x-unit": "%/(pu s)",
          "x-stored": true,
          "x-apply": 7,
          "default": 0.001
        },
        "I2_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 1.0,
          "x-unit": "%/(pu s)",
          "x-stored": true,
          "x-apply": 7,
          "default": 0.001
        },
        "I3_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 1.0,
          "x-unit": "%/(pu s)",
          "x-stored": true,
          "x-apply": 7,
          "default": 0.001
        },
        "I4_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 1.0,
          "x-unit": "%/(pu s)",
          "x-stored": true,
          "x-apply": 7,
          "default": 0.001
        },
        "PID_TRIM_LO1_SETPOINT": {
          "type": "number",
          "minimum": -100.0,
          "maximum": 0.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 8,
          "default": -5.0
        },
        "PID_TRIM_LO2_SETPOINT": {
          "type": "number",
          "minimum": -100.0,
          "maximum": 0.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 8,
          "default": -5.0
        },
        "PID_TRIM_LO3_SETPOINT": {
          "type": "number",
          "minimum": -100.0,
          "maximum": 0.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 8,
          "default": -5.0
        },
        "PID_TRIM_LO4_SETPOINT": {
          "type": "number",
          "minimum": -100.0,
          "maximum": 0.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 8,
          "default": -5.0
        },
        "PID_TRIM_HI1_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 9,
          "default": 5.0
        },
        "PID_TRIM_HI2_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 9,
          "default": 5.0
        },
        "PID_TRIM_HI3_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 9,
          "default": 5.0
        },
        "PID_TRIM_HI4_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 9,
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
          "default": "STOP"
        },
        "I_SETPOINT": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 1.0,
          "x-unit": "%/(pu s)",
          "x-stored": true,
          "x-apply": 11,
          "default": 0.001
        },
        "PID_TRIM_HI": {
          "type": "number",
          "minimum": 0.0,
          "maximum": 100.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 17,
          "default": 5.0
        },
        "PID_TRIM_LO": {
          "type": "number",
          "minimum": -100.0,
          "maximum": 0.0,
          "x-unit": "%",
          "x-stored": true,
          "x-apply": 18,
          "default": -5.0
        }
      },
      "additionalProperties": true
    },
    "report": {
      "OP_SETTINGS": {
        "description": "reply to {\"GET\":\"OP_SETTINGS\"}",
        "type": "object",
        "properties": {
          "Station1_MODE": {
            "type": "string"
          },
          "Pressure1_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "pu"
          },
          "Pressure1_STATE": {
            "type": "integer",
            "x-unit": "pu"
          },
          "InputPumpSpeed1_STATE": {
            "type": "integer",
            "x-unit": "flow"
          },
          "OutputPumpSpeed1_STATE": {
            "type": "integer",
            "x-unit": "flow"
          },
          "AUXHeaterTemperature1_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "FluidTemperature1_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "AUXHeater1_STATE": {
            "type": "integer"
          },
          "MainHeaterTemperature1_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "MainHeater1_STATE": {
            "type": "integer"
          },
          "Station2_MODE": {
            "type": "string"
          },
          "Pressure2_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "pu"
          },
          "Pressure2_STATE": {
            "type": "integer",
            "x-unit": "pu"
          },
          "InputPumpSpeed2_STATE": {
            "type": "integer",
            "x-unit": "flow"
          },
          "OutputPumpSpeed2_STATE": {
            "type": "integer",
            "x-unit": "flow"
          },
          "AUXHeaterTemperature2_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "FluidTemperature2_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "AUXHeater2_STATE": {
            "type": "integer"
          },
          "MainHeaterTemperature2_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "MainHeater2_STATE": {
            "type": "integer"
          },
          "Station3_MODE": {
            "type": "string"
          },
          "Pressure3_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "pu"
          },
          "Pressure3_STATE": {
            "type": "integer",
            "x-unit": "pu"
          },
          "InputPumpSpeed3_STATE": {
            "type": "integer",
            "x-unit": "flow"
          },
          "OutputPumpSpeed3_STATE": {
            "type": "integer",
            "x-unit": "flow"
          },
          "AUXHeaterTemperature3_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "FluidTemperature3_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "AUXHeater3_STATE": {
            "type": "integer"
          },
          "MainHeaterTemperature3_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "MainHeater3_STATE": {
            "type": "integer"
          },
          "Station4_MODE": {
            "type": "string"
          },
          "Pressure4_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "pu"
          },
          "Pressure4_STATE": {
            "type": "integer",
            "x-unit": "pu"
          },
          "InputPumpSpeed4_STATE": {
            "type": "integer",
            "x-unit": "flow"
          },
          "OutputPumpSpeed4_STATE": {
            "type": "integer",
            "x-unit": "flow"
          },
          "AUXHeaterTemperature4_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "FluidTemperature4_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "AUXHeater4_STATE": {
            "type": "integer"
          },
          "MainHeaterTemperature4_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "MainHeater4_STATE": {
            "type": "integer"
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
            "type": "string"
          },
          "Flow1_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%"
          },
          "FluidTemperature1_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "°C"
          },
          "P1_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/pu"
          },
          "PID_TRIM_LO1_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "PID_TRIM_HI1_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "StationID2": {
            "type": "string"
          },
          "Flow2_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%"
          },
          "FluidTemperature2_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "°C"
          },
          "P2_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/pu"
          },
          "PID_TRIM_LO2_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "PID_TRIM_HI2_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "StationID3": {
            "type": "string"
          },
          "Flow3_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%"
          },
          "FluidTemperature3_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "°C"
          },
          "P3_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/pu"
          },
          "PID_TRIM_LO3_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "PID_TRIM_HI3_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "StationID4": {
            "type": "string"
          },
          "Flow4_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%"
          },
          "FluidTemperature4_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "°C"
          },
          "P4_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/pu"
          },
          "PID_TRIM_LO4_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "PID_TRIM_HI4_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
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
            "type": [
              "number",
              "null"
            ],
            "x-unit": "pu"
          },
          "Flow1_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%"
          },
          "FluidTemperature1_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "°C"
          },
          "P1_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/pu"
          },
          "PID_TRIM_LO1_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "PID_TRIM_HI1_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "Pressure2_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "pu"
          },
          "Flow2_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%"
          },
          "FluidTemperature2_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "°C"
          },
          "P2_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/pu"
          },
          "PID_TRIM_LO2_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "PID_TRIM_HI2_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "Pressure3_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "pu"
          },
          "Flow3_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%"
          },
          "FluidTemperature3_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "°C"
          },
          "P3_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/pu"
          },
          "PID_TRIM_LO3_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "PID_TRIM_HI3_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "Pressure4_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "pu"
          },
          "Flow4_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%"
          },
          "FluidTemperature4_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "°C"
          },
          "P4_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/pu"
          },
          "PID_TRIM_LO4_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "PID_TRIM_HI4_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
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
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/(pu s)"
          },
          "I2_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/(pu s)"
          },
          "I3_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/(pu s)"
          },
          "I4_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/(pu s)"
          },
          "IP1_SETUP": {
            "type": "integer"
          },
          "IP2_SETUP": {
            "type": "integer"
          },
          "IP3_SETUP": {
            "type": "integer"
          },
          "IP4_SETUP": {
            "type": "integer"
          },
          "SoftwareRev": {
            "type": "string"
          },
          "SystemID": {
            "type": "string"
          },
          "AlarmStatus": {
            "type": "string"
          },
          "NumSamples_SETPOINT": {
            "type": "integer",
            "x-unit": "samples"
          },
          "PIDdt_SETPOINT": {
            "type": "integer",
            "x-unit": "ms"
          },
          "PULLER": {
            "type": "integer"
          },
          "REBOOT": {
            "type": "integer"
          },
          "MAX_HEATER_TEMP_C": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "°C"
          },
          "PID_I_MULTIPLIER": {
            "type": [
              "number",
              "null"
            ]
          },
          "CLEAR_MEMORY": {
            "type": "integer"
          },
          "OVERHEAT": {
            "type": "integer"
          },
          "GUI_Printbar": {
            "type": "integer"
          },
          "GUI_NumStations": {
            "type": "integer"
          },
          "RTC_SETUP": {
            "type": "string"
          },
          "PurgeSpeed_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%"
          },
          "FlushSpeed_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%"
          },
          "PUMP_FLOWRATE": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "flow"
          },
          "TrayExtend_SETPOINT": {
            "type": "integer",
            "x-unit": "steps"
          },
          "TraySpit_SETPOINT": {
            "type": "integer",
            "x-unit": "steps"
          },
          "LiftDown_SETPOINT": {
            "type": "integer",
            "x-unit": "steps"
          },
          "LiftWipe_SETPOINT": {
            "type": "integer",
            "x-unit": "steps"
          },
          "StepperPos1_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "StepperPos2_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "StepperPos3_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "StepperPos4_STATE": {
            "type": "integer",
            "x-unit": "steps"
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
            "type": "integer"
          },
          "LiftWipeSwitch1_STATE": {
            "type": "integer"
          },
          "LiftDownSwitch1_STATE": {
            "type": "integer"
          },
          "StepperHomeSwitch1_STATE": {
            "type": "integer"
          },
          "StepperLimitSwitch1_STATE": {
            "type": "integer"
          },
          "bypassValve1_STATE": {
            "type": "integer"
          },
          "LiftPos1_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "TrayPos1_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "LiftUpSwitch2_STATE": {
            "type": "integer"
          },
          "LiftWipeSwitch2_STATE": {
            "type": "integer"
          },
          "LiftDownSwitch2_STATE": {
            "type": "integer"
          },
          "StepperHomeSwitch2_STATE": {
            "type": "integer"
          },
          "StepperLimitSwitch2_STATE": {
            "type": "integer"
          },
          "bypassValve2_STATE": {
            "type": "integer"
          },
          "LiftPos2_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "TrayPos2_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "LiftUpSwitch3_STATE": {
            "type": "integer"
          },
          "LiftWipeSwitch3_STATE": {
            "type": "integer"
          },
          "LiftDownSwitch3_STATE": {
            "type": "integer"
          },
          "StepperHomeSwitch3_STATE": {
            "type": "integer"
          },
          "StepperLimitSwitch3_STATE": {
            "type": "integer"
          },
          "bypassValve3_STATE": {
            "type": "integer"
          },
          "LiftPos3_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "TrayPos3_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "LiftUpSwitch4_STATE": {
            "type": "integer"
          },
          "LiftWipeSwitch4_STATE": {
            "type": "integer"
          },
          "LiftDownSwitch4_STATE": {
            "type": "integer"
          },
          "StepperHomeSwitch4_STATE": {
            "type": "integer"
          },
          "StepperLimitSwitch4_STATE": {
            "type": "integer"
          },
          "bypassValve4_STATE": {
            "type": "integer"
          },
          "LiftPos4_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "TrayPos4_STATE": {
            "type": "integer",
            "x-unit": "steps"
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
            "type": "string"
          },
          "Station1_MODE": {
            "type": "string"
          },
          "Pressure1_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "pu"
          },
          "Flow1_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%"
          },
          "FluidTemperature1_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "°C"
          },
          "P1_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/pu"
          },
          "I1_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/(pu s)"
          },
          "PID_TRIM_LO1_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "PID_TRIM_HI1_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "Pressure1_STATE": {
            "type": "integer",
            "x-unit": "pu"
          },
          "InputPumpSpeed1_STATE": {
            "type": "integer",
            "x-unit": "flow"
          },
          "OutputPumpSpeed1_STATE": {
            "type": "integer",
            "x-unit": "flow"
          },
          "AUXHeaterTemperature1_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "FluidTemperature1_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "AUXHeater1_STATE": {
            "type": "integer"
          },
          "MainHeaterTemperature1_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "MainHeater1_STATE": {
            "type": "integer"
          },
          "LiftUpSwitch1_STATE": {
            "type": "integer"
          },
          "LiftWipeSwitch1_STATE": {
            "type": "integer"
          },
          "LiftDownSwitch1_STATE": {
            "type": "integer"
          },
          "StepperHomeSwitch1_STATE": {
            "type": "integer"
          },
          "StepperLimitSwitch1_STATE": {
            "type": "integer"
          },
          "bypassValve1_STATE": {
            "type": "integer"
          },
          "LiftPos1_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "TrayPos1_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "StationID2": {
            "type": "string"
          },
          "Station2_MODE": {
            "type": "string"
          },
          "Pressure2_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "pu"
          },
          "Flow2_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%"
          },
          "FluidTemperature2_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "°C"
          },
          "P2_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/pu"
          },
          "I2_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/(pu s)"
          },
          "PID_TRIM_LO2_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "PID_TRIM_HI2_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "Pressure2_STATE": {
            "type": "integer",
            "x-unit": "pu"
          },
          "InputPumpSpeed2_STATE": {
            "type": "integer",
            "x-unit": "flow"
          },
          "OutputPumpSpeed2_STATE": {
            "type": "integer",
            "x-unit": "flow"
          },
          "AUXHeaterTemperature2_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "FluidTemperature2_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "AUXHeater2_STATE": {
            "type": "integer"
          },
          "MainHeaterTemperature2_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "MainHeater2_STATE": {
            "type": "integer"
          },
          "LiftUpSwitch2_STATE": {
            "type": "integer"
          },
          "LiftWipeSwitch2_STATE": {
            "type": "integer"
          },
          "LiftDownSwitch2_STATE": {
            "type": "integer"
          },
          "StepperHomeSwitch2_STATE": {
            "type": "integer"
          },
          "StepperLimitSwitch2_STATE": {
            "type": "integer"
          },
          "bypassValve2_STATE": {
            "type": "integer"
          },
          "LiftPos2_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "TrayPos2_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "StationID3": {
            "type": "string"
          },
          "Station3_MODE": {
            "type": "string"
          },
          "Pressure3_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "pu"
          },
          "Flow3_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%"
          },
          "FluidTemperature3_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "°C"
          },
          "P3_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/pu"
          },
          "I3_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/(pu s)"
          },
          "PID_TRIM_LO3_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "PID_TRIM_HI3_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "Pressure3_STATE": {
            "type": "integer",
            "x-unit": "pu"
          },
          "InputPumpSpeed3_STATE": {
            "type": "integer",
            "x-unit": "flow"
          },
          "OutputPumpSpeed3_STATE": {
            "type": "integer",
            "x-unit": "flow"
          },
          "AUXHeaterTemperature3_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "FluidTemperature3_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "AUXHeater3_STATE": {
            "type": "integer"
          },
          "MainHeaterTemperature3_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "MainHeater3_STATE": {
            "type": "integer"
          },
          "LiftUpSwitch3_STATE": {
            "type": "integer"
          },
          "LiftWipeSwitch3_STATE": {
            "type": "integer"
          },
          "LiftDownSwitch3_STATE": {
            "type": "integer"
          },
          "StepperHomeSwitch3_STATE": {
            "type": "integer"
          },
          "StepperLimitSwitch3_STATE": {
            "type": "integer"
          },
          "bypassValve3_STATE": {
            "type": "integer"
          },
          "LiftPos3_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "TrayPos3_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "StationID4": {
            "type": "string"
          },
          "Station4_MODE": {
            "type": "string"
          },
          "Pressure4_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "pu"
          },
          "Flow4_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%"
          },
          "FluidTemperature4_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "°C"
          },
          "P4_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/pu"
          },
          "I4_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%/(pu s)"
          },
          "PID_TRIM_LO4_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "PID_TRIM_HI4_SETPOINT": {
            "type": "integer",
            "x-unit": "%"
          },
          "Pressure4_STATE": {
            "type": "integer",
            "x-unit": "pu"
          },
          "InputPumpSpeed4_STATE": {
            "type": "integer",
            "x-unit": "flow"
          },
          "OutputPumpSpeed4_STATE": {
            "type": "integer",
            "x-unit": "flow"
          },
          "AUXHeaterTemperature4_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "FluidTemperature4_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "AUXHeater4_STATE": {
            "type": "integer"
          },
          "MainHeaterTemperature4_STATE": {
            "type": "integer",
            "x-unit": "°C"
          },
          "MainHeater4_STATE": {
            "type": "integer"
          },
          "LiftUpSwitch4_STATE": {
            "type": "integer"
          },
          "LiftWipeSwitch4_STATE": {
            "type": "integer"
          },
          "LiftDownSwitch4_STATE": {
            "type": "integer"
          },
          "StepperHomeSwitch4_STATE": {
            "type": "integer"
          },
          "StepperLimitSwitch4_STATE": {
            "type": "integer"
          },
          "bypassValve4_STATE": {
            "type": "integer"
          },
          "LiftPos4_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "TrayPos4_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "IP1_SETUP": {
            "type": "integer"
          },
          "IP2_SETUP": {
            "type": "integer"
          },
          "IP3_SETUP": {
            "type": "integer"
          },
          "IP4_SETUP": {
            "type": "integer"
          },
          "SoftwareRev": {
            "type": "string"
          },
          "SystemID": {
            "type": "string"
          },
          "AlarmStatus": {
            "type": "string"
          },
          "NumSamples_SETPOINT": {
            "type": "integer",
            "x-unit": "samples"
          },
          "PIDdt_SETPOINT": {
            "type": "integer",
            "x-unit": "ms"
          },
          "PULLER": {
            "type": "integer"
          },
          "REBOOT": {
            "type": "integer"
          },
          "MAX_HEATER_TEMP_C": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "°C"
          },
          "PID_I_MULTIPLIER": {
            "type": [
              "number",
              "null"
            ]
          },
          "CLEAR_MEMORY": {
            "type": "integer"
          },
          "OVERHEAT": {
            "type": "integer"
          },
          "GUI_Printbar": {
            "type": "integer"
          },
          "GUI_NumStations": {
            "type": "integer"
          },
          "RTC_SETUP": {
            "type": "string"
          },
          "PurgeSpeed_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%"
          },
          "FlushSpeed_SETPOINT": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "%"
          },
          "PUMP_FLOWRATE": {
            "type": [
              "number",
              "null"
            ],
            "x-unit": "flow"
          },
          "TrayExtend_SETPOINT": {
            "type": "integer",
            "x-unit": "steps"
          },
          "TraySpit_SETPOINT": {
            "type": "integer",
            "x-unit": "steps"
          },
          "LiftDown_SETPOINT": {
            "type": "integer",
            "x-unit": "steps"
          },
          "LiftWipe_SETPOINT": {
            "type": "integer",
            "x-unit": "steps"
          },
          "StepperPos1_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "StepperPos2_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "StepperPos3_STATE": {
            "type": "integer",
            "x-unit": "steps"
          },
          "StepperPos4_STATE": {
            "type": "integer",
            "x-unit": "steps"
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
    }
  }
};
