// Ids of the printer adjustment dialogs (templates 163-166), for the dialogs and
// their tests.
#pragma once

enum {
  DLG_ADJUST_CALIBRATION = 163,
  DLG_ADJUST_SETTINGS = 164,
  DLG_ADJUST_NO_SETTINGS = 165,
  DLG_ADJUST_SETTINGS_NOTICE = 166,
};

enum {
  // The two entries of the adjustment procedure; no template carries them.
  IDC_ADJUST_SENSORS = 2029,
  IDC_ADJUST_SETTINGS = 2186,
  IDC_CALIBRATION_SEND = 2700,
  IDC_CALIBRATION_TEXT_FIRST = 2701,  // three lines
  IDC_SETTING_LABEL_FIRST = 2710,     // six labels, edits and up-downs
  IDC_SETTING_EDIT_FIRST = 2720,
  IDC_SETTING_SPIN_FIRST = 2730,
  IDC_ADJUST_NOTICE_TEXT = 2740,
};
