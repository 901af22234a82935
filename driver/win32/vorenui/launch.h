// Starting the programs that accompany the driver: the toolbox for one of its
// functions and the status monitor for a job, each at most once per instance text.
#pragma once

#include <windows.h>

enum TOOLBOX_LAUNCH_ID {
  TOOLBOX_LAUNCH_TOOLBOX = 0,
  TOOLBOX_LAUNCH_CLEAN = 1,
  TOOLBOX_LAUNCH_CLEAN_PROMPT = 2,
  TOOLBOX_LAUNCH_CALIBRATE_SETTINGS = 3,
  TOOLBOX_LAUNCH_CALIBRATE_SENSORS = 4,
  TOOLBOX_LAUNCH_CALIBRATE_RIBBON = 5,
  TOOLBOX_LAUNCH_CALIBRATE_LAMINATOR = 6,
  TOOLBOX_LAUNCH_LOW_RIBBON = 7,
  TOOLBOX_LAUNCH_LOW_FILM = 8,
  TOOLBOX_LAUNCH_LOW_LAMINATE = 9,
  TOOLBOX_LAUNCH_LOW_SUPPLIES = 10,
  TOOLBOX_LAUNCH_DEVICE_CONFIG = 11,
};

enum LAUNCHED_PROGRAM { LAUNCHED_TOOLBOX = 0, LAUNCHED_MONITOR = 1 };

inline constexpr UINT UI_STR_TOOLBOX_FILE = 1615;
inline constexpr UINT UI_STR_MONITOR_FILE = 1616;

BOOL LaunchToolbox(HWND owner, LPCWSTR printerName, int launchId);
BOOL StartStatusMonitor(HANDLE hPrinter, DWORD jobId);
BOOL LaunchStatusMonitor(LPCWSTR printerName, DWORD jobId, LPCWSTR programFile);
// Starts the program without waiting for it; commandLine may be null.
BOOL StartProgram(HWND owner, LPCWSTR programPath, LPCWSTR commandLine);
BOOL StartProgramWithArgument(HWND owner, LPCWSTR argument, LPCWSTR programPath);
// FALSE when a copy of the program already runs for this instance text.
BOOL NoInstanceRunning(LPCWSTR instanceText, LPCSTR guard, LAUNCHED_PROGRAM program);
