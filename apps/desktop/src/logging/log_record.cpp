/*
 * Turns a log record into its final text without the C library's time functions. The record's time
 * is floored to whole seconds, split into a day count and a second of the day, and the day count
 * becomes a calendar date by integer arithmetic. The stamp goes into a caller's fixed buffer, and
 * the line is then built around it.
 */
#include "logging/log_record.hpp"

#include <chrono>

namespace veilcaster {
namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) noexcept {
  // Moves day 0 to 0000-03-01. With years starting in March, the leap day is the last day of a
  // year and needs no special case.
  days += 719468;
  // Rounds down where plain division would round towards zero: day -1 must fall in era -1, not 0.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0. For 1970-01-01 the day of the era is 135080, year 369 of it, day
  // 306 of that year; this gives 10, so January, and the next line gives day 1.
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February still belong to the year that began the March before, hence the added 1.
  year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
}

void put_digits(char* out, std::int64_t value, int width) noexcept {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

std::string_view level_colour(core::LogLevel level) {
  switch (level) {
    case core::LogLevel::Error: return "\x1b[31m";
    case core::LogLevel::Warn: return "\x1b[33m";
    case core::LogLevel::Info: return "\x1b[32m";
    case core::LogLevel::Debug: return "\x1b[34m";
    case core::LogLevel::Trace: return "\x1b[35m";
  }
  return "";
}

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

}  // namespace

std::size_t format_utc_stamp(std::int64_t unix_seconds, char (&out)[kUtcStampSize]) noexcept {
  std::int64_t days = unix_seconds / 86400;
  std::int64_t rest = unix_seconds % 86400;
  // Division rounds towards zero, so times before 1970 need a borrow: second -1 becomes day -1,
  // 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(days, year, month, day);
  // The stamp has room for four year digits, and a negative value would not give digits at all.
  if (year < 0) year = 0;
  if (year > 9999) year = 9999;
  put_digits(out, year, 4);
  out[4] = '-';
  put_digits(out + 5, month, 2);
  out[7] = '-';
  put_digits(out + 8, day, 2);
  out[10] = 'T';
  put_digits(out + 11, rest / 3600, 2);
  out[13] = ':';
  put_digits(out + 14, rest / 60 % 60, 2);
  out[16] = ':';
  put_digits(out + 17, rest % 60, 2);
  out[19] = 'Z';
  out[20] = '\0';
  return 20;
}

std::string format_log_record(const core::LogRecord& record, bool colour) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(record.time.time_since_epoch()).count();
  char stamp[kUtcStampSize];
  format_utc_stamp(seconds, stamp);

  std::string line;
  line.reserve(48 + record.target.size() + record.message.size());
  auto bracket = [&](char c) {
    if (colour) line += kDim;
    line += c;
    if (colour) line += kReset;
  };
  bracket('[');
  line += stamp;
  line += ' ';
  if (colour) line += level_colour(record.level);
  const std::string_view level = core::log_level_name(record.level);
  line += level;
  // Pads the level to five characters; the test keeps the unsigned subtraction from wrapping for a
  // longer name.
  line.append(level.size() < 5 ? 5 - level.size() : 0, ' ');
  if (colour) line += kReset;
  if (!record.target.empty()) {
    line += ' ';
    line += record.target;
  }
  bracket(']');
  line += ' ';
  for (const char c : record.message) {
    line += c;
    if (c == '\n') line += "    ";
  }
  line += '\n';
  return line;
}

}  // namespace veilcaster
