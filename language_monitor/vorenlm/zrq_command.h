// The printer's command set: one ZRQ_COMMAND record per command. Arguments that a request
// fills in (setting ids, positions, hopper codes, ...) are 0 in these templates.
#pragma once

#include "zrq_packet.h"

namespace vorenlm {

inline constexpr ZRQ_COMMAND ZRQ_CMD_STATION_STATUS = {0, 10, 0, 0, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_SENSOR_STATUS = {3, 0, 0, 0, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_GET_SETTINGS = {4, 1, 0, 0, 0};  // Arg1 0 current, 1 default
inline constexpr ZRQ_COMMAND ZRQ_CMD_SET_SETTING = {4, 2, 0, 0, 2};  // Arg2 setting id; i16 payload
inline constexpr ZRQ_COMMAND ZRQ_CMD_READ_ID = {4, 4, 0, 0, 0};      // Arg1 0 serial, 3 firmware
inline constexpr ZRQ_COMMAND ZRQ_CMD_GET_CARD_COUNT = {4, 5, 0, 0, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_SET_OPTION = {4, 7, 14, 0, 0};  // Arg2 0 off, 1 on
inline constexpr ZRQ_COMMAND ZRQ_CMD_GET_LCD_TEXT = {5, 0, 0, 0, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_PRESS_BUTTON = {5, 1, 0, 0, 0};     // Arg1 button 0-5
inline constexpr ZRQ_COMMAND ZRQ_CMD_GET_SUPPLY_INFO = {7, 0, 0, 0, 0};  // Arg2 0 ribbon, 1 film
inline constexpr ZRQ_COMMAND ZRQ_CMD_GET_DEVICE_INFO = {8, 0, 0, 0, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_GET_CHALLENGE = {8, 4, 0, 0, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_SET_PASSWORD_MODE = {8, 5, 0, 0,
                                                          8};          // Arg1 0 disable, 1 enable
inline constexpr ZRQ_COMMAND ZRQ_CMD_SET_PASSWORD = {8, 6, 0, 0, 24};  // Arg1 0 user, 1 admin
inline constexpr ZRQ_COMMAND ZRQ_CMD_VALIDATE_PASSWORD = {8, 9, 0, 0, 8};
inline constexpr ZRQ_COMMAND ZRQ_CMD_GET_LCD_LANGUAGE = {8, 15, 0, 0, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_MOVE_TO_EX = {11, 1, 0, 0, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_SELECT_HOPPER = {11, 4, 0, 0, 0};  // Arg1 hopper code 0-3
inline constexpr ZRQ_COMMAND ZRQ_CMD_UTILITY_2 = {11, 5, 0, 0, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_READ_MAG_DATA = {15, 0, 0, 0, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_MOVE_MAG = {15, 1, 0, 0, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_CALIBRATE_RIBBON = {17, 0, 0, 0, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_MOVE_TO = {18, 0, 0, 0, 0};  // Arg1 position code
inline constexpr ZRQ_COMMAND ZRQ_CMD_CALIBRATE_LAMINATOR = {19, 0, 0, 0, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_GET_LAM_SETTINGS = {19, 2, 0, 0,
                                                         0};  // Arg1 0 current, 1 default
inline constexpr ZRQ_COMMAND ZRQ_CMD_SET_LAM_SETTING = {19, 3, 0, 0, 2};    // Arg2 setting id
inline constexpr ZRQ_COMMAND ZRQ_CMD_GET_LAMINATE_INFO = {19, 4, 0, 0, 0};  // Arg2 cartridge 0, 1
inline constexpr ZRQ_COMMAND ZRQ_CMD_CALIBRATE_FILM = {20, 4, 0, 0, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_SET_LCD_LANGUAGE = {20, 7, 0, 0,
                                                         0};  // Arg1 language (1033 as 0)
inline constexpr ZRQ_COMMAND ZRQ_CMD_CLEAN = {20, 8, 0, 0, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_LIST_LCD_LANGUAGES = {20, 9, 0, 0, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_UTILITY_9 = {50, 0, 1, 1, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_GET_STATUS = {50, 4, 1, 1, 0};
inline constexpr ZRQ_COMMAND ZRQ_CMD_CANCEL_JOB = {50, 6, 0, 0, 0};

// Pause between sending a command and reading its reply, in milliseconds.
inline constexpr DWORD ZRQ_DELAY_DEFAULT = 250;
inline constexpr DWORD ZRQ_DELAY_READ_MAG_DATA = 750;
inline constexpr DWORD ZRQ_DELAY_UTILITY_9 = 10000;
inline constexpr DWORD ZRQ_DELAY_JOB_DATA = 0;

// A template with its parameters filled in.
constexpr ZRQ_COMMAND ZrqCommand(const ZRQ_COMMAND &base, DWORD arg1, DWORD arg2) {
  return {base.Command, base.SubCommand, arg1, arg2, base.PayloadLength};
}

}  // namespace vorenlm
