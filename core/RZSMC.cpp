/*
 * Reads sensor and fan values from the SMC and turns their typed bytes into numbers, while fan
 * speeds are changed by running the separately installed tool rather than by writing keys here.
 * The one shared instance opens the SMC connection when made and loads the bundle's RZSMC property
 * list, whose sections map keys to entries with a key, an index, a name and a group. The key lists
 * of four sections are kept in index order. Every read goes through rawValueForBytes and
 * convertToNumber, where a failed read or an unknown type gives 0.
 */
#include "RZSMC.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "JSKDevice.h"
#include "KLCoreDataHelper.h"
#include "NSBundle.h"
#include "NSFileManager.h"
#include <QProcess>
#include "PropertyList.h"

namespace {

// One character per fan number, so fan 10 is named A and fan 19 J; fan numbers index it directly.
constexpr char kFanDigits[] = "0123456789ABCDEFGHIJ";

// Entries without an index sort as 0, and ties keep the map's order because the sort is stable.
QStringList sortedKeysOfSection(const QVariantMap& table, const QString& section)
{
    QVariantList entries = table.value(section).toMap().values();
    std::stable_sort(entries.begin(), entries.end(), [](const QVariant& a, const QVariant& b) {
        return a.toMap().value(QStringLiteral("index")).toDouble() < b.toMap().value(QStringLiteral("index")).toDouble();
    });
    QStringList keys;
    keys.reserve(entries.size());
    for (const QVariant& entry : entries)
        keys.append(entry.toMap().value(QStringLiteral("key")).toString());
    return keys;
}

// The first four bytes of the key's UTF-8 text, zero-padded.
void keyBytes(const QString& key, char out[5])
{
    std::memset(out, 0, 5);
    bool ascii = true;
    for (qsizetype i = 0; i < key.size() && i < 4; ++i)
        ascii = ascii && key.at(i).unicode() < 0x80;
    // Plain ASCII keys are copied character by character; otherwise the UTF-8 bytes are cut after
    // four, which can split a character.
    if (ascii) {
        for (qsizetype i = 0; i < key.size() && i < 4; ++i)
            out[i] = static_cast<char>(key.at(i).unicode());
        return;
    }
    const QByteArray utf8 = key.toUtf8();
    std::memcpy(out, utf8.constData(), static_cast<size_t>(std::min<qsizetype>(utf8.size(), 4)));
}

uint16_t bigEndian16(const RZSMCValue& value)
{
    return static_cast<uint16_t>(value.bytes[0] << 8 | value.bytes[1]);
}

}  // namespace

RZSMC& RZSMC::smc()
{
    static auto* instance = new RZSMC;
    return *instance;
}

RZSMC::RZSMC()
{
    smcOpenConnection();
    const QString path = NSBundle::mainBundle().pathForResource(QStringLiteral("RZSMC"), QStringLiteral("plist"));
    if (!path.isNull())
        m_allSensorsDict = PropertyList::readFile(path).toMap();
    m_allTempKeys = sortedKeysOfSection(m_allSensorsDict, QStringLiteral("Temperature"));
    m_allVoltageKeys = sortedKeysOfSection(m_allSensorsDict, QStringLiteral("Voltage"));
    m_allCurrentKeys = sortedKeysOfSection(m_allSensorsDict, QStringLiteral("Current"));
    m_allPowerKeys = sortedKeysOfSection(m_allSensorsDict, QStringLiteral("Power"));
}

RZSMC::~RZSMC()
{
    smcCloseConnection();
}

QStringList RZSMC::workingKeys(const QStringList& keys)
{
    QStringList working;
    for (const QString& key : keys) {
        // A key counts as working when its reading is non-zero, because a failed read or an
        // unknown type also gives 0; a sensor that truly reads 0 is left out as well.
        if (rawValueForKey(key) != 0)  // NaN compares unequal, so it counts as a reading
            working.append(key);
    }
    return working;
}

QStringList RZSMC::workingTempKeys()
{
    return workingKeys(m_allTempKeys);
}

QStringList RZSMC::workingVoltageKeys()
{
    return workingKeys(m_allVoltageKeys);
}

QStringList RZSMC::workingCurrentKeys()
{
    return workingKeys(m_allCurrentKeys);
}

QStringList RZSMC::workingPowerKeys()
{
    return workingKeys(m_allPowerKeys);
}

QString RZSMC::fanKey(const char* pattern, unsigned long fan)
{
    // Numbers from kMaxFans up are clamped to the last allowed fan, so they all name that fan's
    // key instead of reading past the digits.
    return QString::asprintf(pattern, kFanDigits[std::min(fan, kMaxFans - 1)]);
}

double RZSMC::rawValueForFanKey(const char* pattern, unsigned long fan)
{
    // The patterns are "F%c" and two letters: the key is put together in place.
    const char key[5] = {pattern[0], kFanDigits[fan], pattern[3], pattern[4], '\0'};
    // With "F%cAc" and fan 2 the key is F2Ac; fan is not checked here, so every caller keeps it
    // below kMaxFans first.
    return rawValueForBytes(key);
}

unsigned long RZSMC::numberOfFans()
{
    const double count = rawValueForKey(QStringLiteral("FNum"));
    // A missing key, a negative count or NaN all give no fans.
    return count > 0 && std::isfinite(count) ? static_cast<unsigned long>(count) : 0;
}

// A fan beyond the twenty that keys can name has no reading.
double RZSMC::speedOfFan(unsigned long fan)
{
    return fan < kMaxFans ? rawValueForFanKey("F%cAc", fan) : 0;
}

double RZSMC::safeMinimumSpeedOfFan(unsigned long fan)
{
    return fan < kMaxFans ? rawValueForFanKey("F%cMn", fan) : 0;
}

double RZSMC::safeMaximumSpeedOfFan(unsigned long fan)
{
    return fan < kMaxFans ? rawValueForFanKey("F%cMx", fan) : 0;
}

QString RZSMC::descriptionOfFan(unsigned long fan)
{
    RZSMCValue value{};
    if (fan < kMaxFans) {
        char key[5];
        keyBytes(fanKey("F%cID", fan), key);
        smcReadKey(key, &value);
    }
    // A key that cannot be read leaves the size at 0 and gives a one-based name, so fan 0 becomes
    // "Fan 1".
    if (value.dataSize == 0)
        return QStringLiteral("Fan %1").arg(fan + 1);
    QString description;
    for (uint32_t i = 0; i < value.dataSize && i < sizeof value.bytes; ++i) {
        // Only bytes above 0x20 are kept, which drops spaces, control bytes and padding zeros.
        if (value.bytes[i] > 0x20)
            description.append(QChar(value.bytes[i]));
    }
    return description;
}

double RZSMC::temperatureInCelsiusForKey(const QString& key)
{
    return rawValueForKey(key);
}

double RZSMC::temperatureInFahrenheitForKey(const QString& key)
{
    // For example, a reading of 50 gives 122.
    return rawValueForKey(key) * 9.0 / 5.0 + 32.0;
}

QVariantMap RZSMC::entryForKey(const QString& key) const
{
    // Sections are searched in the map's key order and the first match wins; a missing key gives
    // an empty map, so the name is null and the group 0.
    for (auto section = m_allSensorsDict.cbegin(); section != m_allSensorsDict.cend(); ++section) {
        const QVariantMap entries = section.value().toMap();
        const auto found = entries.constFind(key);
        if (found != entries.cend())
            return found.value().toMap();
    }
    return {};
}

QString RZSMC::humanReadableNameForKey(const QString& key) const
{
    const QVariantMap entry = entryForKey(key);
    return entry.isEmpty() ? QString() : entry.value(QStringLiteral("name")).toString();
}

long RZSMC::sensorGroupForKey(const QString& key) const
{
    return static_cast<long>(entryForKey(key).value(QStringLiteral("group")).toLongLong());
}

double RZSMC::rawValueForKey(const QString& key)
{
    char bytes[5];
    keyBytes(key, bytes);
    return rawValueForBytes(bytes);
}

double RZSMC::rawValueForBytes(const char* key)
{
    RZSMCValue value;
    // A failed read gives 0, the same as a reading of 0.
    if (smcReadKey(key, &value) != kIOReturnSuccess)
        return 0;
    return convertToNumber(value);
}

float RZSMC::convertToNumber(const RZSMCValue& value) const
{
    const uint32_t size = value.dataSize;
    if (size == 0)
        return 0;
    // The type as one number: four compares of words instead of strings.
    // A type text that does not end after four bytes names no type.
    if (value.dataType[4] != '\0')
        return 0;
    const uint32_t type = smcKeyCode(value.dataType);
    constexpr auto code = [](const char (&text)[5]) {
        return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
               static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint8_t>(text[3]);
    };

    if (type == code("ui8 "))
        return size == 1 ? value.bytes[0] : 0;
    // Bytes are read most significant first through smcBytesToUInt, so ui16 bytes 0x01 0x2C give
    // 300.
    if (type == code("ui16") || type == code("ui32")) {
        // A size beyond the value's 32 bytes cannot be read.
        if (size > sizeof value.bytes)
            return 0;
        return static_cast<float>(smcBytesToUInt(value.bytes, static_cast<int>(size), 10));
    }
    if (type == code("flt ")) {
        if (size != 4)
            return 0;
        float f;
        std::memcpy(&f, value.bytes, 4);
        return f;
    }
    if (type == code("si8 "))
        return size == 1 ? value.bytes[0] : 0;
    // Every remaining type is a two-byte big-endian value.
    if (size != 2)
        return 0;

    struct Scale {
        uint32_t type;
        int fractionBits;
        bool isSigned;
    };
    // Each fixed-point type divides the 16-bit value by two to the power of its fraction bits:
    // fp88 bytes 0x1A 0x80 are 6784 / 256 = 26.5, and sp78 bytes 0xFF 0x80 read signed as -128 /
    // 256 = -0.5.
    static constexpr Scale scales[] = {
        {code("fp1f"), 15, false}, {code("fp4c"), 12, false}, {code("fp5b"), 11, false}, {code("fp6a"), 10, false},
        {code("fp79"), 9, false},  {code("fp88"), 8, false},  {code("fpa6"), 6, false},  {code("fpc4"), 4, false},
        {code("fpe2"), 2, false},  {code("sp1e"), 14, true},  {code("sp3c"), 12, true},  {code("sp4b"), 11, true},
        {code("sp5a"), 10, true},  {code("sp69"), 9, true},   {code("sp78"), 8, true},   {code("sp87"), 7, true},
        {code("sp96"), 6, true},   {code("spb4"), 4, true},   {code("spf0"), 0, false},  {code("si16"), 0, false},
    };
    const uint16_t raw = bigEndian16(value);
    for (const Scale& scale : scales) {
        if (type == scale.type) {
            const double v = scale.isSigned ? static_cast<double>(static_cast<int16_t>(raw)) : raw;
            return static_cast<float>(v / std::ldexp(1.0, scale.fractionBits));
        }
    }
    // Gives a percentage of the full 16-bit range, so 0x8000 reads as 50.
    if (type == code("{pwm"))
        return static_cast<float>(raw * 100.0 / 65536.0);
    return 0;
}

QString RZSMC::createCheckSum(const QString& path) const
{
    QFile file(path);
    // A file that cannot be read has no checksum: it matches nothing, not even another one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray contents;
    // The whole file is mapped when it can be and read into memory otherwise; either way the same
    // bytes are hashed.
    if (const uchar* mapped = file.map(0, file.size()))
        contents = QByteArray(reinterpret_cast<const char*>(mapped), file.size());
    else
        contents = file.readAll();
    // Hashed with MD5 and returned as lowercase hex.
    return QString::fromLatin1(QCryptographicHash::hash(contents, QCryptographicHash::Md5).toHex());
}

const QStringList& RZSMC::targetSpeedModels()
{
    // Models on which a speed is set through the mode and target keys instead of the minimum key.
    static const QStringList models{
        QStringLiteral("MacBookPro15,1"), QStringLiteral("MacBookPro15,2"), QStringLiteral("MacBookPro15,3"),
        QStringLiteral("MacBookPro15,4"), QStringLiteral("MacBookAir8,1"),  QStringLiteral("MacBookAir8,2"),
        QStringLiteral("iMac19,1"),       QStringLiteral("iMac19,2"),       QStringLiteral("Macmini8,1"),
    };
    return models;
}

QString RZSMC::smcToolPath()
{
    // The tool lives in the application documents folder, where isInstalledAt checks its owner,
    // group and mode before the fan controller uses it.
    return KLCoreDataHelper::sharedInstance().applicationDocumentsDirectory() + QStringLiteral("/Kelvara SMC");
}

bool RZSMC::setSpeed(unsigned long speed, unsigned long fan, bool autoMode)
{
    // No key names a fan beyond the twentieth.
    if (fan >= kMaxFans)
        return false;
    const JSKDSystemReport* system = JSKDevice::device().systemInfo();
    const QString model = system ? system->rawModelString : QString();
    // An unknown model, or no system report, takes the minimum-speed path.
    if (targetSpeedModels().contains(model)) {
        // The mode write's result is not checked; only the target write decides what is returned.
        setExternalValue(autoMode ? QStringLiteral("00") : QStringLiteral("01"), fanKey("F%cMd", fan));
        const float target = static_cast<float>(speed);
        uint8_t bytes[4];
        std::memcpy(bytes, &target, sizeof bytes);  // host order: lowest byte first
        // On a little-endian host, 2000 rpm (0x44FA0000 as a float) is sent as 0000fa44.
        const QString hex = QString::asprintf("%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
        return setExternalValue(hex, fanKey("F%cTg", fan));
    }
    // Otherwise the minimum key gets the speed shifted left by two, as at least four hex digits:
    // 2000 becomes 8000, sent as 1f40. autoMode plays no part in this path.
    return setExternalValue(QString::asprintf("%.4lx", speed << 2), fanKey("F%cMn", fan));
}

bool RZSMC::setExternalValue(const QString& value, const QString& key)
{
    const QString tool = smcToolPath();
    // A missing tool makes the write fail without running anything.
    if (!QFileInfo::exists(tool))
        return false;
    QProcess process;
    process.setProgram(tool);
    process.setArguments({QStringLiteral("-k"), key, QStringLiteral("-w"), value});
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The tool runs detached with its output discarded, so true means only that it started, not
    // that the key was written.
    return process.startDetached();
}
