/*
 * Answers file questions for the rest of the program: the home directory, a per-group folder under
 * it, whether a path exists and the attributes of one entry. Owner and group names come from the
 * reentrant passwd and group lookups, which `lookUp` drives with a buffer it grows as needed.
 */
#include "NSFileManager.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The reentrant lookups: attributes are read from worker threads too. A buffer
// that is too small is doubled, up to a bound no real entry reaches.
template <typename Entry, typename Key, typename Lookup>
const Entry* lookUp(Key key, Lookup lookup, Entry& entry, std::vector<char>& buffer, int sizeName)
{
    // sysconf gives -1 when it has no suggestion, and then 1024 bytes are tried first.
    const long suggested = ::sysconf(sizeName);
    buffer.resize(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
    Entry* found = nullptr;
    int status = 0;
    // Only ERANGE grows the buffer, doubling it each time (1024, 2048, …) until it reaches 1 MiB.
    // Another ERANGE at that size, any other error, or a successful lookup that found no entry all
    // give null.
    while ((status = lookup(key, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    return status == 0 ? found : nullptr;
}

const passwd* userEntry(uid_t uid, passwd& entry, std::vector<char>& buffer)
{
    return lookUp(uid, ::getpwuid_r, entry, buffer, _SC_GETPW_R_SIZE_MAX);
}

const group* groupEntry(gid_t gid, group& entry, std::vector<char>& buffer)
{
    return lookUp(gid, ::getgrgid_r, entry, buffer, _SC_GETGR_R_SIZE_MAX);
}

}  // namespace

NSFileManager& NSFileManager::defaultManager()
{
    static auto* manager = new NSFileManager;
    return *manager;
}

// HOME comes first even when it differs from the passwd entry. Qt's home path is used only when
// both are missing.
QString NSFileManager::homeDirectory()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return QString::fromLocal8Bit(home);
    passwd entry;
    std::vector<char> buffer;
    if (const passwd* pw = userEntry(getuid(), entry, buffer))
        return QString::fromLocal8Bit(pw->pw_dir);
    return QDir::homePath();
}

QString NSFileManager::containerURLForSecurityApplicationGroupIdentifier(const QString& groupIdentifier) const
{
    // The identifier must start with a letter or digit and may hold only letters, digits, '.', '_'
    // and '-'. So "../x" and "a/b" give an empty result, and nothing is made outside the group
    // containers folder.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    if (!plainName.match(groupIdentifier).hasMatch())
        return {};
    const QString path = homeDirectory() + QStringLiteral("/Library/Group Containers/") + groupIdentifier;
    QDir().mkpath(path);
    return path;
}

bool NSFileManager::fileExistsAtPath(const QString& path) const
{
    return QFileInfo::exists(path);
}

QVariantMap NSFileManager::attributesOfItemAtPath(const QString& path) const
{
    struct stat st;
    // lstat describes a symbolic link itself, not its target.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    QVariantMap attributes;
    // One buffer serves both lookups: the user name is copied into the map before the group lookup
    // resizes it.
    std::vector<char> buffer;
    passwd user;
    if (const passwd* pw = userEntry(st.st_uid, user, buffer))
        attributes.insert(NSFileOwnerAccountName, QString::fromLocal8Bit(pw->pw_name));
    group owners;
    if (const group* gr = groupEntry(st.st_gid, owners, buffer))
        attributes.insert(NSFileGroupOwnerAccountName, QString::fromLocal8Bit(gr->gr_name));
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
    attributes.insert(NSFilePosixPermissions, static_cast<qulonglong>(st.st_mode & 07777));
    attributes.insert(NSFileSize, static_cast<qulonglong>(st.st_size));
    // Only whole seconds are kept; the nanoseconds part of the time is dropped.
    attributes.insert(NSFileModificationDate, QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec));
    return attributes;
}
