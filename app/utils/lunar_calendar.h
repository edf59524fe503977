#pragma once
// Conversion of a date into the Chinese lunar calendar, lunar years 1900–2049
// (31 January 1900 to 22 January 2050).
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>

#include "app_export.h"

class APP_EXPORT LunarCalendar {
public:
    // The lunar date of the local calendar day of `dateTime`. Throws std::out_of_range
    // for a day outside the table's range.
    explicit LunarCalendar(const QDateTime& dateTime);
    explicit LunarCalendar(const QDate& date);

    int year = 0;        // lunar year
    int month = 0;       // 1–12
    int day = 0;         // 1–30
    bool isLeap = false; // the month is the year's leap month

    // "一" … "十二" for the month, without a leap mark.
    QString getChinaMonthString() const;
    // "初一" … "廿九", "初十"; 20 and 30 are "二十" and "三十"; above 30 the empty text.
    static QString getChinaDayString(int day);
    // e.g. "2023年闰二月初一"
    QString toString() const;

    // Number of the year's leap month (0: none) and its length (0 when none).
    static int leapMonthM(int year);
    static int leapDays(int year);
    // Days of an ordinary month (1–12) and of the whole lunar year.
    static int monthDays(int year, int month);
    static int yearDays(int year);

    // One entry per lunar year from 1900: bits 0–3 the leap month, bits 4–15 the month
    // lengths (0x8000 for month 1 … 0x10 for month 12, set = 30 days), bit 16 the leap
    // month's length.
    static const std::array<int, 150>& lunarInfo();
    static const QStringList& chineseNumber();

private:
    void _compute(const QDate& date);
};
