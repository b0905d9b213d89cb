// The --clock calendar: a fixed local time, checked digit by digit and day by day.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "options.h"

namespace headless {

namespace {

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
int days_in(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

}  // namespace

bool parse_clock(const char* s, std::tm* tm) {
    // Digits exactly where the pattern has them: no signs, no blanks scanf would let through.
    const char* pattern = "dddd-dd-dd dd:dd:dd";
    if (std::strlen(s) != std::strlen(pattern)) return false;
    for (size_t k = 0; pattern[k]; k++)
        if (pattern[k] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[k]))
                              : s[k] != pattern[k])
            return false;
    int y, mo, d, h, mi, se;
    if (std::sscanf(s, "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &se) != 6) return false;
    // The system variables keep the century as two BCD digits.
    if (y < 1900 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > days_in(y, mo) || h > 23 ||
        mi > 59 || se > 60 || h < 0 || mi < 0 || se < 0)
        return false;
    std::memset(tm, 0, sizeof *tm);
    tm->tm_year = y - 1900;
    tm->tm_mon = mo - 1;
    tm->tm_mday = d;
    tm->tm_hour = h;
    tm->tm_min = mi;
    tm->tm_sec = se;
    int yday = d - 1;
    for (int m = 1; m < mo; m++) yday += days_in(y, m);
    tm->tm_yday = yday;
    // Days since 1900-01-01, a Monday.
    int64_t days = yday;
    for (int yy = 1900; yy < y; yy++) days += leap(yy) ? 366 : 365;
    tm->tm_wday = static_cast<int>((days + 1) % 7);
    return true;
}

}  // namespace headless
