/*
 * Turns dates into the fixed text forms used across the program, all through one lazily made
 * formatter that is never freed.
 */
#include "NSDate+KLExtension.h"

namespace KLExtension {

NSDateFormatter& dateFormatter()
{
    static auto* formatter = new NSDateFormatter;
    return *formatter;
}

namespace {

QString formatted(const QDateTime& date, const QString& format)
{
    // The format is set again on every call, so no result depends on which format the shared
    // formatter was given last.
    NSDateFormatter& formatter = dateFormatter();
    formatter.setDateFormat(format);
    return formatter.stringFromDate(date);
}

}  // namespace

QString timeOnlyFormat(const QDateTime& date)
{
    return formatted(date, QStringLiteral("HH:mm:ss"));
}

QString dateOnlyFormat(const QDateTime& date)
{
    return formatted(date, QStringLiteral("yyyy-MM-dd"));
}

QString dateTimeFormat(const QDateTime& date)
{
    return QStringLiteral("%1 %2").arg(dateOnlyFormat(date), timeOnlyFormat(date));
}

QString shortDateOnlyFormat(const QDateTime& date)
{
    return formatted(date, QStringLiteral("M/dd"));
}

QString shortTimeOnlyFormat(const QDateTime& date)
{
    return formatted(date, QStringLiteral("HH:mm"));
}

QString dateTimeFormatForGraph(const QDateTime& date)
{
    // Date and time go on two lines, month first, for a graph's axis.
    return QStringLiteral("%1\n%2").arg(formatted(date, QStringLiteral("M/dd/yyyy")), timeOnlyFormat(date));
}

}  // namespace KLExtension
