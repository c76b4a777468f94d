/*
 * Adds, removes, loads, unloads, reloads and schedules launchd jobs by domain number, installs and
 * removes a privileged helper tool, and lists jobs from launchd or from job files. Domains below 2
 * are handled as the current user, with job files written directly. Higher domains need an
 * AuthorizationRef from createAuthorization, which hands out the session authorization held in
 * m_authorization when there is one. release frees only a one-off reference, never the session
 * one. Failures become a CFError in kErrorDomain whose text comes from kMessages and is localized
 * through the main bundle's string table. The shared controller refuses session authorization.
 */
#include "LDLaunchCtl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>
#include <unistd.h>

#include "LDAuthorizer.h"
#include "NSBundle.h"
#include "NSString+LDVersion.h"
#include "PropertyList.h"
#include "ServiceManagement.h"
#include "SystemConfiguration.h"

namespace {

// The prompt passed to createAuthorization for each kind of operation; it is shown only when no
// session authorization is held.
const QString kLoadPrompt = QStringLiteral("Loading the job requires authorization.");
const QString kUnloadPrompt = QStringLiteral("Unloading the job requires authorization.");
const QString kReloadPrompt = QStringLiteral("Reloading the job requires authorization.");
// Label and prompt used by authorizeWithPrompt to obtain the session authorization kept in
// m_authorization.
const QString kSessionLabel = QStringLiteral("com.plovera.ldlaunchctl.controller.session.authorization");
const QString kSessionPrompt = QStringLiteral("Performing administrative tasks requires authorization.");

const QString kCocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");
// deleteFile picks between these codes: 512 when the file is still there after a failed remove, 4
// when it is not there at all.
constexpr qint64 kFileNoSuchFileError = 4;
constexpr qint64 kFileWriteUnknownError = 512;

// The texts are also the keys of the "LDLaunchCtl" string table.
const char* const kMessages[] = {
    nullptr,
    "The job label is not valid.",
    "The Submitted Job was missing some required keys",
    "Job not loaded",
    "The specified job already exists",
    "The specified job is already loaded",
    "Could not load job",
    "Unable to install the privileged helper tool",
    "Unable to remove the privileged helper tool",
    "Cannot unload The helper tool, it is not currently loaded.",
    "Unable to remove some files associated with the privileged helper tool",
    "Could not unload job",
    "There were problems reloading the job",
    "Could not find the specified launchd.plist to load the job",
    "The suggested file to remove is a directory.",
    "There were problem writing to the file",
    "More than one job matched that description",
    "You are not authorized to to perform this action",
    "Could not set the Job to run in the proper context",
    "The path specified doesn\u2019t appear to be executable.",
};

// The main bundle's "LDLaunchCtl" table in the first preferred language that has
// one (a compiled table is a property list); an untranslated text is its key.
QString localizedString(const QString& key)
{
    // Tables are looked up as <resources>/<language>.lproj/LDLaunchCtl.strings.
    const QString resources = NSBundle::mainBundle().resourcePath();
    QStringList languages;
    // Each preferred language yields three candidates: for example "pt-BR" gives "pt-BR", "pt_BR"
    // and "pt", tried in that order.
    for (const QString& language : QLocale::system().uiLanguages()) {
        languages << language << QString(language).replace(QLatin1Char('-'), QLatin1Char('_'))
                  << language.section(QLatin1Char('-'), 0, 0);
    }
    // The English and Base tables are tried last, after every preferred language.
    languages << QStringLiteral("en") << QStringLiteral("Base");
    for (const QString& language : languages) {
        const QString path = resources + QLatin1Char('/') + language + QStringLiteral(".lproj/LDLaunchCtl.strings");
        // Only the first table that exists is read; a key missing from it is not looked up in
        // later languages.
        if (!QFileInfo::exists(path))
            continue;
        const QString text = PropertyList::readFile(path).toMap().value(key).toString();
        // A missing or empty entry returns the key itself, so the English text doubles as the
        // fallback.
        return text.isEmpty() ? key : text;
    }
    return key;
}

bool hasConsoleUser()
{
    // A console user of "loginwindow" means the login screen is showing, so it counts as nobody
    // being logged in.
    const QString user = SCDynamicStoreCopyConsoleUser(nullptr, nullptr, nullptr);
    return !user.isEmpty() && user != QLatin1String("loginwindow");
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    // The file must be a regular file (QFileInfo follows links) and pass access(X_OK) for the
    // calling process.
    return !path.isEmpty() && info.isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

// The user's job folder is made (0755, as a Mac has it) when missing.
bool makeUserJobFolder(const QString& folder)
{
    // Walks upward until an existing path is found and collects the missing ancestors outermost
    // first: for /a/b/c with only /a existing, the list is /a/b, /a/b/c.
    QStringList missing;
    for (QString path = QDir::cleanPath(folder); !QFileInfo::exists(path); path = QFileInfo(path).path())
        missing.prepend(path);
    // If nothing is missing, the path exists and is accepted only if it is a directory.
    if (missing.isEmpty())
        return QFileInfo(folder).isDir();
    if (!QDir().mkpath(folder))
        return false;
    // The mode is set only on folders this call created; existing ones keep theirs.
    for (const QString& path : missing) {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther);
    }
    return true;
}

bool writeJobFile(const QString& path, const QVariantMap& dictionary)
{
    // Fails when the label gave no path, the folder cannot be made or the plist cannot be written.
    return !path.isEmpty() && makeUserJobFolder(QFileInfo(path).path()) && launchdWritePlist(path, dictionary);
}

bool deleteFile(const QString& path, CFError* error)
{
    // On failure the error code depends on whether the file still exists afterwards.
    if (QFile::remove(path))
        return true;
    if (error)
        *error = CFError::make(kCocoaErrorDomain, QFileInfo::exists(path) ? kFileWriteUnknownError : kFileNoSuchFileError,
                               QStringLiteral("Cannot remove %1.").arg(path));
    return false;
}

bool isNotHeld(const CFError& error)
{
    // ESRCH in launchd's domain means launchd holds no job with that label.
    return error.domain == kSMErrorDomainLaunchd && error.code == ESRCH;
}

QString bundleExecutablePath(const QString& bundlePath)
{
    const QString executable = NSBundle(bundlePath).infoDictionary().value(QStringLiteral("CFBundleExecutable")).toString();
    // An empty CFBundleExecutable gives an empty path, which jobIsValid then rejects as not
    // executable.
    return executable.isEmpty() ? QString() : QDir::cleanPath(bundlePath) + QStringLiteral("/Contents/MacOS/") + executable;
}

}  // namespace

QString LDLaunchCtl::messageForCode(qint64 code)
{
    // Codes 1 to 19 index kMessages; 0 maps to its null entry and is excluded. Any other code is
    // treated as an OSStatus, such as errAuthorizationCanceled, and described by the Security
    // framework.
    if (code >= 1 && code <= 19)
        return localizedString(QString::fromUtf8(kMessages[code]));
    const QString message = SecCopyErrorMessageString(static_cast<OSStatus>(code));
    return message.isEmpty() ? localizedString(QStringLiteral("An unknown problem occurred")) : message;
}

LDLaunchCtl& LDLaunchCtl::sharedController()
{
    // Created once and never deleted, so its destructor never runs.
    static auto* controller = new LDLaunchCtl(Shared{});
    return *controller;
}

LDLaunchCtl::LDLaunchCtl() = default;

LDLaunchCtl::LDLaunchCtl(Shared)
    : m_isShared(true)
{
}

LDLaunchCtl::~LDLaunchCtl()
{
    // Frees any session authorization still held.
    deauthorize();
}

bool LDLaunchCtl::authorize()
{
    return authorizeWithPrompt(kSessionPrompt);
}

bool LDLaunchCtl::authorizeWithPrompt(const QString&)
{
    // An existing session authorization is reused, so calling this again does not prompt a second
    // time.
    if (m_authorization)
        return true;
    if (m_isShared) {
        qWarning("You cannot create session authorization for the shared controller.");
        return false;
    }
    return LDAuthorizer::authorizeSystemDaemonWithLabel(kSessionLabel, kSessionPrompt, &m_authorization) ==
           errAuthorizationSuccess;
}

void LDLaunchCtl::deauthorize()
{
    // Clearing the pointer makes createAuthorization and release treat later references as one-off
    // again.
    LDAuthorizer::authorizationFree(m_authorization);
    m_authorization = nullptr;
}

void LDLaunchCtl::release(AuthorizationRef authorization) const
{
    // While a session authorization is held, createAuthorization hands out that same reference, so
    // it must not be freed here.
    if (!m_authorization)
        LDAuthorizer::authorizationFree(authorization);
}

bool LDLaunchCtl::jobIsValid(const LDLaunchJob& job, CFError* error)
{
    // launchd runs Program when it is given, so a job of Program alone (a login
    // item, a scheduled program) is valid when that is executable.
    const QStringList arguments = job.ProgramArguments();
    // Program wins over ProgramArguments; otherwise the first argument is the executable. For
    // example, Program empty and arguments {"/bin/ls","-l"} checks /bin/ls.
    const QString executable = !job.Program().isEmpty() ? job.Program() : arguments.value(0);
    // The executable is checked before the label, so a job failing both reports code 19.
    if (!isExecutableFile(executable))
        return errorWithCode(19, error);
    if (job.Label().isEmpty())
        return errorWithCode(2, error);
    // The label names the job file and the service; it must not reach out of its folder.
    if (!SMJobLabelIsValid(job.Label()))
        return errorWithCode(1, error);
    return true;
}

bool LDLaunchCtl::createAuthorization(AuthorizationRef* authorization, LDDomainNumber domain, const QString& label,
                                      const QString& prompt, CFError* error)
{
    // Domains below 2 need no authorization; the reference stays as the caller set it, nullptr in
    // every caller here.
    if (domain < 2)
        return true;
    if (m_authorization) {
        *authorization = m_authorization;
        return true;
    }
    const OSStatus status = LDAuthorizer::authorizeSystemDaemonWithLabel(label, prompt, authorization);
    if (status == errAuthorizationSuccess)
        return true;
    // A cancelled prompt keeps its own status so the message comes from the Security framework;
    // every other failure becomes code 17.
    return errorWithCode(status == errAuthorizationCanceled ? errAuthorizationCanceled : 17, error);
}

bool LDLaunchCtl::add(LDLaunchJob& job, LDDomainNumber toDomain, CFError* error)
{
    if (!jobIsValid(job, error))
        return false;
    // A job that yields no dictionary is written and submitted as an empty one.
    const QVariantMap dictionary = job.dictionary().value_or(QVariantMap());
    AuthorizationRef authorization = nullptr;
    // User domains are written as the user; higher domains go through the privileged write with
    // the authorization created just before.
    if (toDomain < 2) {
        if (!writeJobFile(launchdPlistPathForLabel(job.Label(), toDomain), dictionary))
            return errorWithCode(15, error);
    } else {
        if (!createAuthorization(&authorization, toDomain, job.Label(), kLoadPrompt, error))
            return false;
        if (!writeLaunchdPlistPrivileged(toDomain, dictionary, authorization, error)) {
            release(authorization);
            return false;
        }
    }
    // The same authorization serves the write and the load and is released once afterwards.
    const bool loaded = load(job, toDomain, authorization, error);
    release(authorization);
    return loaded;
}

bool LDLaunchCtl::remove(const QString& label, LDDomainNumber fromDomain, CFError* error)
{
    if (fromDomain < 2) {
        // Only an error that launchd actually filled in, with a non-empty domain, is passed back
        // to the caller.
        CFError removeError;
        if (!launchdRemoveJob(fromDomain, label, nullptr, &removeError)) {
            if (error && !removeError.domain.isEmpty())
                *error = removeError;
            // A job file whose job the service manager does not hold (after a
            // restart without a user manager, say) would otherwise stay for good.
            const QString path = launchdPlistPathForLabel(label, fromDomain);
            // The stale file is removed only when launchd answers ESRCH; the call still reports
            // failure.
            if (isNotHeld(removeError) && !path.isEmpty() && QFileInfo(path).isFile())
                QFile::remove(path);
            return false;
        }
        // The file is deleted only after launchd has removed the job; a missing file then fails
        // with code 4.
        return deleteFile(launchdPlistPathForLabel(label, fromDomain), error);
    }
    AuthorizationRef authorization = nullptr;
    if (!createAuthorization(&authorization, fromDomain, label, kUnloadPrompt, error))
        return false;
    const bool removed = launchdRemoveJobAndPlist(fromDomain, label, authorization, error);
    release(authorization);
    return removed;
}

bool LDLaunchCtl::load(LDLaunchJob& job, LDDomainNumber inDomain, AuthorizationRef authRef, CFError* error)
{
    // Domains up to 3 are skipped without a logged-in user: true is returned, but nothing is
    // submitted and the job's domain stays unset.
    if (inDomain <= 3 && !hasConsoleUser())
        return true;
    if (!launchdSubmitJob(inDomain, job.dictionary().value_or(QVariantMap()), authRef, error))
        return false;
    // The domain is recorded on the job only after launchd accepted it.
    job.setDomain(inDomain);
    return true;
}

bool LDLaunchCtl::load(LDLaunchJob& job, LDDomainNumber inDomain, CFError* error)
{
    AuthorizationRef authorization = nullptr;
    if (!createAuthorization(&authorization, inDomain, job.Label(), kLoadPrompt, error))
        return false;
    const bool loaded = load(job, inDomain, authorization, error);
    release(authorization);
    return loaded;
}

bool LDLaunchCtl::unload(const QString& label, LDDomainNumber inDomain, AuthorizationRef authRef, CFError* error)
{
    // A job launchd does not hold fails with code 3 before the console-user check.
    if (!launchdJobIsLoaded(label, inDomain))
        return errorWithCode(3, error);
    if (inDomain <= 3 && !hasConsoleUser()) {
        qWarning("No User Logged in");
        return true;
    }
    return launchdRemoveJob(inDomain, label, authRef, error);
}

bool LDLaunchCtl::unload(const QString& label, LDDomainNumber inDomain, CFError* error)
{
    AuthorizationRef authorization = nullptr;
    if (!createAuthorization(&authorization, inDomain, label, kUnloadPrompt, error))
        return false;
    const bool unloaded = unload(label, inDomain, authorization, error);
    release(authorization);
    return unloaded;
}

bool LDLaunchCtl::reload(LDLaunchJob& job, LDDomainNumber inDomain, CFError* error)
{
    AuthorizationRef authorization = nullptr;
    if (!createAuthorization(&authorization, inDomain, job.Label(), kReloadPrompt, error))
        return false;
    // The job is unloaded only if launchd lists it; a failed unload's own error is replaced by
    // code 12.
    if (launchdJobIsListed(job.Label(), inDomain) && !unload(job.Label(), inDomain, authorization, error)) {
        release(authorization);
        return errorWithCode(12, error);
    }
    const bool loaded = load(job, inDomain, authorization, error);
    release(authorization);
    return loaded;
}

bool LDLaunchCtl::start(const QString& label, LDDomainNumber inDomain, CFError* error)
{
    // A job that is already loaded fails with code 5.
    if (launchdJobIsLoaded(label, inDomain))
        return errorWithCode(5, error);
    // The job is read from the domain's job files by its Label key, not loaded from launchd.
    std::optional<LDLaunchJob> job = jobFromFileNamed(label, inDomain);
    if (!job)
        return errorWithCode(13, error);
    return load(*job, inDomain, error);
}

bool LDLaunchCtl::stop(const QString& label, LDDomainNumber inDomain, CFError* error)
{
    return unload(label, inDomain, error);
}

bool LDLaunchCtl::restart(const QString& label, LDDomainNumber inDomain, CFError* error)
{
    // Restart works from launchd's running dictionary, exact label first, then substring match.
    std::optional<LDLaunchJob> job = runningJobWithLabel(label, inDomain);
    if (!job)
        return errorWithCode(3, error);
    return reload(*job, inDomain, error);
}

bool LDLaunchCtl::installHelper(const QString& label, const QString& prompt, CFError* error)
{
    // A running helper whose executable version is at least the bundled CFBundleVersion is left
    // alone. If either version is empty, the helper is reinstalled.
    if (const std::optional<LDLaunchJob> running = runningJobWithLabel(label, 4)) {
        const QString inside = LDLaunchJob::infoDictionaryForPath(NSBundle::mainBundle().bundlePath() +
                                                                  QStringLiteral("/Contents/Library/LaunchServices/") + label)
                                   .value(QStringLiteral("CFBundleVersion"))
                                   .toString();
        const QString current = running->executableVersion();
        if (!inside.isEmpty() && !current.isEmpty() && LDVersion::ld_version_isLessThanOrEqualTo(inside, current))
            return true;
    }
    AuthorizationRef authorization = nullptr;
    const OSStatus status = LDAuthorizer::authorizeSMJobBlessWithPrompt(prompt, &authorization);
    if (status == errAuthorizationCanceled)
        return errorWithCode(errAuthorizationCanceled, error);
    // Any failure other than cancellation that leaves no authorization reports code 17.
    if (!authorization)
        return errorWithCode(17, error);
    // A loaded helper is removed before blessing, and errors from the removal are ignored.
    if (launchdJobIsLoaded(label, 4))
        removePrivilegedHelperTool(4, label, authorization, nullptr);
    const bool blessed = launchdBlessHelper(4, label, authorization, error);
    LDAuthorizer::authorizationFree(authorization);
    // On failure errorWithCode returns false and overwrites the bless error with code 7.
    return blessed || errorWithCode(7, error);
}

bool LDLaunchCtl::uninstallHelper(const QString& label, const QString& prompt, CFError* error)
{
    // A helper launchd does not hold fails with code 9 before any prompt.
    if (!launchdJobIsLoaded(label, 4))
        return errorWithCode(9, error);
    AuthorizationRef authorization = nullptr;
    const OSStatus status = LDAuthorizer::authorizeSystemDaemonWithLabel(label, prompt, &authorization);
    if (status == errAuthorizationCanceled)
        return errorWithCode(errAuthorizationCanceled, error);
    if (!authorization)
        return errorWithCode(17, error);
    const bool removed = removePrivilegedHelperTool(4, label, authorization, error);
    LDAuthorizer::authorizationFree(authorization);
    // On failure the removal's error is replaced by code 8.
    return removed || errorWithCode(8, error);
}

bool LDLaunchCtl::uninstallHelper(const QString& label, CFError* error)
{
    return uninstallHelper(
        label,
        QStringLiteral("%1 is trying to uninstall a the helper tool and it's components.").arg(LDAuthorizer::processName()),
        error);
}

bool LDLaunchCtl::removeFilesForHelperWithLabel(const QString&, CFError*)
{
    // Always succeeds without touching any file.
    return true;
}

bool LDLaunchCtl::launchAtLogin(const QString& applicationPath, bool launch, bool global, bool keepAlive,
                                CFError* error)
{
    const QString identifier = NSBundle(applicationPath).bundleIdentifier();
    // The label is the bundle identifier plus ".launcher"; an empty identifier gives an empty
    // label.
    const QString label = identifier.isEmpty() ? QString() : identifier + QStringLiteral(".launcher");
    // Global agents go to domain 2 and need authorization; otherwise the user's domain 1 is used.
    const LDDomainNumber domain = global ? 2 : 1;
    // A fresh controller holds no session authorization, so domain 2 prompts on every call.
    LDLaunchCtl controller;
    if (!launch)
        return controller.remove(label, domain, error);
    LDLaunchJob job;
    job.setLabel(label);
    job.setProgram(bundleExecutablePath(applicationPath));
    job.setRunAtLoad(true);
    // KeepAlive is a dictionary whose SuccessfulExit key is set to keepAlive.
    job.setKeepAlive(QVariantMap{{QStringLiteral("SuccessfulExit"), keepAlive}});
    return controller.add(job, domain, error);
}

void LDLaunchCtl::scheduleJob(const QString& label, const QString& program, quint32 interval, LDDomainNumber domain,
                              const Reply& reply)
{
    scheduleJob(label, program, QStringList(), interval, domain, reply);
}

void LDLaunchCtl::scheduleJob(const QString& label, const QString& program, const QStringList& programArguments,
                              quint32 interval, LDDomainNumber domain, const Reply& reply)
{
    LDLaunchJob job;
    job.setLabel(label);
    job.setProgram(program);
    job.setProgramArguments(programArguments);
    job.setRunAtLoad(true);
    job.setStartInterval(interval);
    LDLaunchCtl controller;
    CFError error;
    // Scheduling goes through add, so the job is validated, written to its job file and loaded
    // like any other.
    const bool added = controller.add(job, domain, &error);
    if (reply)
        reply(added || error.domain.isEmpty() ? nullptr : &error);
}

QList<LDLaunchJob> LDLaunchCtl::jobMatch(const Predicate& predicate, LDDomainNumber domain)
{
    QList<LDLaunchJob> jobs;
    for (const QVariantMap& dictionary : launchdCopyAllJobDictionaries(domain)) {
        // A null predicate accepts every job.
        if (!predicate || predicate(dictionary))
            jobs.append(LDLaunchJob::jobFromDictionary(dictionary, domain));
    }
    return jobs;
}

QList<LDLaunchJob> LDLaunchCtl::allRunningJobsInDomain(LDDomainNumber domain)
{
    return jobMatch(nullptr, domain);
}

QList<LDLaunchJob> LDLaunchCtl::runningJobsMatching(const QString& match, LDDomainNumber inDomain)
{
    return jobMatch(
        [&match](const QVariantMap& job) {
            // Case-insensitive substring match on Label or Program; for example "foo" matches
            // "com.x.FooBar".
            return job.value(QStringLiteral("Label")).toString().contains(match, Qt::CaseInsensitive) ||
                   job.value(QStringLiteral("Program")).toString().contains(match, Qt::CaseInsensitive);
        },
        inDomain);
}

std::optional<LDLaunchJob> LDLaunchCtl::runningJobWithLabel(const QString& label, LDDomainNumber inDomain)
{
    // An exact label lookup is tried first.
    const QVariantMap dictionary = launchdCopyJobDictionary(inDomain, label);
    if (!dictionary.isEmpty())
        return LDLaunchJob::jobFromDictionary(dictionary, inDomain);
    const QList<LDLaunchJob> matching = runningJobsMatching(label, inDomain);
    if (matching.isEmpty())
        return std::nullopt;
    // Among substring matches the last one listed by launchd is returned.
    return matching.last();
}

QList<LDLaunchJob> LDLaunchCtl::allJobsFromFilesInDomain(LDDomainNumber domain)
{
    QList<LDLaunchJob> jobs;
    const QString folder = launchdDirectoryForDomain(domain);
    // Hidden and system entries are read too, in name order, and any entry whose contents are not
    // a dictionary is skipped.
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                       QDir::Name);
    for (const QString& entry : entries) {
        const QVariant contents = PropertyList::readFile(folder + QLatin1Char('/') + entry);
        if (contents.typeId() == QMetaType::QVariantMap)
            jobs.append(LDLaunchJob::jobFromDictionary(contents.toMap(), domain));
    }
    return jobs;
}

std::optional<LDLaunchJob> LDLaunchCtl::jobFromFileNamed(const QString& name, LDDomainNumber inDomain)
{
    QString label = name;
    // A trailing ".plist" is stripped, so "com.x.job.plist" and "com.x.job" find the same job.
    if (label.endsWith(QLatin1String(".plist")))
        label.chop(6);
    for (const LDLaunchJob& job : allJobsFromFilesInDomain(inDomain)) {
        // The match is against the file's Label key, not its file name.
        if (job.Label() == label)
            return job;
    }
    return std::nullopt;
}

bool LDLaunchCtl::removeJobFileWithLabel(const QString& label, LDDomainNumber domain, AuthorizationRef, CFError* error)
{
    const QString path = launchdPlistPathForLabel(label, domain);
    const QFileInfo info(path);
    // An empty path or a missing file counts as success; a dangling symlink counts as present and
    // is removed.
    if (path.isEmpty() || (!info.exists() && !info.isSymLink()))
        return true;
    // A directory in the job file's place fails with code 14 and is left alone.
    if (info.isDir())
        return errorWithCode(14, error);
    return deleteFile(path, error);
}

bool LDLaunchCtl::errorWithCode(qint64 code, CFError* error)
{
    return errorWithMessage(messageForCode(code), code, error);
}

bool LDLaunchCtl::errorWithMessage(const QString& message, qint64 andCode, CFError* error)
{
    if (error)
        *error = CFError::make(kErrorDomain, andCode, message);
    else
        qWarning("Error: %s", qPrintable(message));
    // The result is true only for code 0, so callers can write return errorWithCode(...) to fail.
    return andCode == 0;
}

bool LDLaunchCtl::errorWithCFError(const CFError& cfError, qint64 code, CFError* error)
{
    if (error)
        *error = cfError;
    else
        qWarning("Error: %s", qPrintable(cfError.localizedDescription()));
    // Like errorWithMessage, the result is true only for code 0; the given error is copied
    // unchanged.
    return code == 0;
}
