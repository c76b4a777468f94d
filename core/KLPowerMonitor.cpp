/*
 * Works out whether the machine runs on battery, on AC while charging, on AC without charging, or
 * has no power source, as one of the KLPowerSourceState values. Where the applesmc device is
 * absent, a state declared through VirtualSMC wins. Otherwise the kernel's power-supply folders
 * are read afresh each time the state is asked for, with nothing kept between calls.
 */
#include "KLPowerMonitor.h"

#include <QDir>
#include <QString>

#include "KLSystemFiles.h"
#include "SMCServices.h"
#include "VirtualSMC.h"

namespace {

unsigned stateOfPowerSupplies()
{
    const QString folder = "/sys/class/power_supply";
    const QStringList supplies =
        QDir(KLSystemFiles::path(folder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    bool adapterKnown = false;
    bool adapterOnline = false;
    bool hasBattery = false;
    QString batteryStatus;
    // Supplies are read in name order, so the first battery taken is the lowest-named one; an
    // adapter counts as online if any one of them reports 1.
    for (const QString& supply : supplies) {
        const QString path = folder + '/' + supply;
        const QString type = KLSystemFiles::readText(path + "/type");
        if (type == QLatin1String("Mains") || type.startsWith(QLatin1String("USB"))) {
            adapterKnown = true;
            adapterOnline = adapterOnline || KLSystemFiles::readText(path + "/online") == QLatin1String("1");
        } else if (type == QLatin1String("Battery") && !hasBattery &&
                   KLSystemFiles::readText(path + "/scope") != QLatin1String("Device")) {
            // Like the Mac, only the first source counts: the machine's own battery.
            hasBattery = true;
            batteryStatus = KLSystemFiles::readText(path + "/status");
        }
    }
    if (!hasBattery)
        return adapterOnline ? KLPowerSourceStateACNotCharging : KLPowerSourceStateNone;
    const bool charging = batteryStatus == QLatin1String("Charging");
    // An online adapter with a battery that is not charging, for instance one at Full, gives
    // ACNotCharging.
    if (adapterOnline || charging)
        return charging ? KLPowerSourceStateACCharging : KLPowerSourceStateACNotCharging;
    // Machines that list no adapter tell AC power only by a full or held battery.
    if (!adapterKnown && (batteryStatus == QLatin1String("Full") || batteryStatus == QLatin1String("Not charging")))
        return KLPowerSourceStateACNotCharging;
    return KLPowerSourceStateBattery;
}

}  // namespace

KLPowerMonitor& KLPowerMonitor::sharedInstance()
{
    static auto* shared = new KLPowerMonitor;
    return *shared;
}

unsigned KLPowerMonitor::powerSourceState() const
{
    if (!KLSystemFiles::exists(smc::kApplesmcDevicePath)) {
        if (const auto declared = smc::VirtualSMC().powerSourceState())
            return *declared;
    }
    return stateOfPowerSupplies();
}
