#pragma once
// The log's global state, shared by the line writer and the file management.
#include <debug/vx_log.h>
#include <osApiWrappers/vx_critSec.h>

#include <atomic>
#include <stdint.h>

inline constexpr int LOG_PATH_SIZE = 516; // 515 characters and the terminator
inline constexpr int LOG_CHANNEL_LIST_SIZE = 32;
inline constexpr uint32_t LOG_MASK_ERR = 2, LOG_MASK_WARN = 4, LOG_MASK_MAIN = 8, LOG_MASK_THREAD_IDS = 1u << 30;
inline constexpr uint32_t LOG_SCRAMBLED_SIZE_LIMIT = 62914560;

// File numbers: also the index of the path, sink, key position and byte count.
enum
{
  LOG_FILE_FATAL = 0,
  LOG_FILE_ERR = 1,
  LOG_FILE_WARN = 2,
  LOG_FILE_MAIN = 3,
  LOG_FILE_COUNT = 4,
};

// The entries of a channel table that are set, packed: what a line's channel check scans.
struct LogChannelList
{
  std::atomic<uint32_t> values[LOG_CHANNEL_LIST_SIZE] = {};
  std::atomic<int> count{0}; // stored after the values it covers
};

struct LogState
{
  // Sinks are tagged pointers: lowest bit set = stdio FILE, else IGenSave. 0 = none.
  uintptr_t sinks[LOG_FILE_COUNT] = {};
  char paths[LOG_FILE_COUNT][LOG_PATH_SIZE] = {};
  char crashDumpPath[LOG_PATH_SIZE] = {};
  char logDir[LOG_PATH_SIZE] = {};
  char lastDebugPath[LOG_PATH_SIZE] = {};
  std::atomic<uint32_t> openMask{0};
  char openMode[8] = "wb";
  bool append = false;
  int prevFileCount = 0;

  bool timestamps = true;
  bool copyToLevelFiles = true;
  bool permFlush = false;
  bool effFlush = false;
  std::atomic<log_filter_hook_t> filterHook{nullptr}; // set by one thread while others log

  bool wallClock = false;
  int wcBaseMsec = 0, wcTimeOfDay = 0, wcDigits = 0, wcDivisor = 1;

  std::atomic<int> threadCounter{1};
  CriticalSection *lock = nullptr;
  std::atomic<bool> ready{false};

  const uint8_t *key = nullptr;
  int keyPos[LOG_FILE_COUNT] = {};
  std::atomic<uint32_t> written[LOG_FILE_COUNT] = {};
  uint32_t sizeLimit = 0;

  int32_t chEnabled[LOG_CHANNEL_LIST_SIZE] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t chDisabled[LOG_CHANNEL_LIST_SIZE] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t chThird[LOG_CHANNEL_LIST_SIZE] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

  // chEnabled and chDisabled without their empty (-1) entries, kept by set_log_channel_filters.
  LogChannelList chEnabledSet, chDisabledSet;

  // Raw descriptor of the main file for the crash-signal handler (-1 none).
  std::atomic<int> crashFd{-1};
  bool writeErrorReported[LOG_FILE_COUNT] = {};
};

extern LogState g_log;

// The sink of file fno, opened on first use (0 when it may not or cannot be opened).
uintptr_t ensure_log_file_open(int fno);
// Whether file fno is open or would be opened by the next line.
bool log_file_may_take_lines(int fno);
// Both under the log lock.
void log_sink_write(uintptr_t sink, int fno, const char *data, int length);
void log_sink_flush(uintptr_t sink, int fno);
// The calling thread becomes the one without an index (the starting thread).
void log_reset_thread_index_to_main();
