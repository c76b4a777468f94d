/*
 * Provides Authorization calls on top of polkit's pkexec. A reference is a heap object holding
 * copies of the requested right names, and it counts only while it is in a registry set: Create
 * adds it and Free removes it, so Free and Execute reject a reference that is unknown or already
 * freed. Asking for rights and running tools go through an AuthorizationAuthority. That is
 * SystemAuthority unless a test has put another in its place. When the caller is not root,
 * SystemAuthority goes through pkexec.
 */
#include "Authorization.h"

#include <cerrno>
#include <grp.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

// Its address is the AuthorizationRef given to callers.
struct AuthorizationOpaqueRef {
    std::vector<std::string> rights;
};

namespace {

// A flag outside this set makes Create, Free and Execute fail with errAuthorizationInvalidFlags.
constexpr AuthorizationFlags kKnownFlags = kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights |
                                           kAuthorizationFlagPartialRights | kAuthorizationFlagDestroyRights |
                                           kAuthorizationFlagPreAuthorize;

// pkexec's own statuses: the dialog was dismissed, or authorization failed.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

// Never destroyed: a request still running on its own thread may end while the program exits.
std::mutex registryMutex;
// A reference is valid only while it is in this set.
std::set<AuthorizationRef>& liveReferences = *new std::set<AuthorizationRef>;
// While it is non-null, every later call uses it in place of the system authority.
AuthorizationAuthority* testAuthority = nullptr;

// The system authority is made on the first call and never freed; the choice between it and the
// test authority is read under the registry mutex.
AuthorizationAuthority& authority()
{
    static auto* system = new SystemAuthority;
    std::lock_guard lock(registryMutex);
    return testAuthority ? *testAuthority : *system;
}

// Compares addresses only; the reference is never dereferenced here.
bool isLive(AuthorizationRef reference)
{
    std::lock_guard lock(registryMutex);
    return liveReferences.count(reference) != 0;
}

// Runs a program without a shell and waits for it; -1 when it could not start or crashed.
int run(const QString& program, const QStringList& arguments, QByteArray* standardError, bool* started)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    // Input comes from the null device, so a tool never waits on a terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    *started = process.waitForStarted(-1);
    if (!*started)
        return -1;
    // This blocks without a time limit, for as long as a pkexec dialog stays open.
    process.waitForFinished(-1);
    if (standardError)
        *standardError = process.readAllStandardError();
    // Exit codes are 0 to 255, so -1 for a crash cannot be confused with any of them.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace

// A null rights pointer counts as an empty set. A non-zero count with null items, or any item with
// a null name, gives errAuthorizationInvalidSet. This check comes before any authority is asked.
OSStatus AuthorizationCreate(const AuthorizationRights* rights, const AuthorizationEnvironment* environment,
                             AuthorizationFlags flags, AuthorizationRef* authorization)
{
    if (flags & ~kKnownFlags)
        return errAuthorizationInvalidFlags;
    const AuthorizationItemSet empty;
    const AuthorizationRights& requested = rights ? *rights : empty;
    if (requested.count && !requested.items)
        return errAuthorizationInvalidSet;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < requested.count; ++i) {
        if (!requested.items[i].name)
            return errAuthorizationInvalidSet;
        names.emplace_back(requested.items[i].name);
    }
    // The authority is consulted only when ExtendRights is set and at least one right is named;
    // with only InteractionAllowed set, a reference is made without any prompt.
    if (!names.empty() && (flags & kAuthorizationFlagExtendRights)) {
        const OSStatus status = authority().authorize(requested, environment ? *environment : empty, flags);
        if (status != errAuthorizationSuccess)
            return status;
    }
    // With a null out-pointer the rights are still checked, but no reference is kept.
    if (authorization) {
        auto* reference = new AuthorizationOpaqueRef{std::move(names)};
        std::lock_guard lock(registryMutex);
        liveReferences.insert(reference);
        *authorization = reference;
    }
    return errAuthorizationSuccess;
}

OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags)
{
    if (flags & ~kKnownFlags)
        return errAuthorizationInvalidFlags;
    {
        std::lock_guard lock(registryMutex);
        // An unknown or already freed reference is rejected here, before any delete.
        if (!liveReferences.erase(authorization))
            return errAuthorizationInvalidRef;
    }
    // It is deleted after leaving the lock; having been erased first, no other call can find it
    // live meanwhile.
    delete authorization;
    return errAuthorizationSuccess;
}

// The checks run in this order: live reference, flags, exitStatus pointer, then an absolute tool
// path. A relative path fails without anything being run.
OSStatus AuthorizationExecuteWithPrivileges(AuthorizationRef authorization, const QString& pathToTool,
                                            AuthorizationFlags options, const QStringList& arguments,
                                            int* exitStatus, QByteArray* standardError)
{
    if (!isLive(authorization))
        return errAuthorizationInvalidRef;
    if (options & ~kKnownFlags)
        return errAuthorizationInvalidFlags;
    if (!exitStatus)
        return errAuthorizationInvalidPointer;
    if (!QDir::isAbsolutePath(pathToTool))
        return errAuthorizationToolExecuteFailure;
    return authority().execute(pathToTool, arguments, exitStatus, standardError);
}

// Passing null restores the system authority.
void setAuthorizationAuthorityForTesting(AuthorizationAuthority* replacement)
{
    std::lock_guard lock(registryMutex);
    testAuthority = replacement;
}

bool SystemAuthority::runsAsRoot()
{
    return ::geteuid() == 0;
}

QString SystemAuthority::pkexecPath()
{
    return QStringLiteral("/usr/bin/pkexec");
}

// Root is granted without asking, and no prompt is allowed without InteractionAllowed. Otherwise
// pkexec decides. Exit 0 grants, 126 cancels, and anything else is a denial, including -1 from a
// crash.
OSStatus SystemAuthority::authorize(const AuthorizationRights& rights, const AuthorizationEnvironment&,
                                    AuthorizationFlags flags)
{
    if (runsAsRoot())
        return errAuthorizationSuccess;
    if (!(flags & kAuthorizationFlagInteractionAllowed))
        return errAuthorizationInteractionNotAllowed;
    // The right to run tools as administrator is what pkexec checks on each run:
    // asking now as well would make the administrator authenticate twice.
    if (rights.count == 1 && qstrcmp(rights.items[0].name, kAuthorizationRightExecute) == 0) {
        // access checks against the real user id.
        if (::access(QFile::encodeName(pkexecPath()).constData(), X_OK) == 0)
            return errAuthorizationSuccess;
        qWarning("Cannot ask for administrator rights: %s is not available.", qPrintable(pkexecPath()));
        return errAuthorizationInternal;
    }
    // polkit has no right of its own for this; authenticating as administrator for a
    // program that does nothing is how a desktop user grants it. pkexec shows its own
    // text, not the prompt.
    bool started = false;
    const int status = run(pkexecPath(), {QStringLiteral("/bin/true")}, nullptr, &started);
    if (!started) {
        qWarning("Cannot ask for administrator rights: %s is not available.", qPrintable(pkexecPath()));
        return errAuthorizationInternal;
    }
    if (status == 0)
        return errAuthorizationSuccess;
    return status == kPkexecDismissed ? errAuthorizationCanceled : errAuthorizationDenied;
}

// As root the tool runs directly. Otherwise it runs as pkexec's first argument. A tool that exits
// with 3 gives success with *exitStatus 3; exitStatus is written only on success.
OSStatus SystemAuthority::execute(const QString& tool, const QStringList& arguments, int* exitStatus,
                                  QByteArray* standardError)
{
    bool started = false;
    int status = 0;
    if (runsAsRoot()) {
        status = run(tool, arguments, standardError, &started);
    } else {
        status = run(pkexecPath(), QStringList{tool} + arguments, standardError, &started);
        // pkexec answers 126 and 127 for itself; a tool that exits with these is
        // read the same way, which is the price of going through it.
        if (started && status == kPkexecDismissed)
            return errAuthorizationCanceled;
        if (started && status == kPkexecNotAuthorized)
            return errAuthorizationDenied;
    }
    if (!started)
        return errAuthorizationToolExecuteFailure;
    // Since the tool started, a negative status here can only mean it crashed.
    if (status < 0)
        return errAuthorizationToolEnvironmentError;
    *exitStatus = status;
    return errAuthorizationSuccess;
}

// Returns the first of admin, sudo and wheel that exists as a group, and root when none does.
QString administratorsGroupName()
{
    // Installations ask from a thread of their own: the reentrant lookup.
    const long suggested = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    // sysconf returns -1 when it has no suggestion; 1024 is used then.
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
    for (const char* name : {"admin", "sudo", "wheel"}) {
        group entry;
        group* found = nullptr;
        int status = 0;
        // ERANGE means the buffer is too small. It is doubled from 1024 until it reaches 1 MiB
        // (1024 doubled ten times is 1048576), and the larger buffer is kept for the next names.
        while ((status = ::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
               buffer.size() < (1u << 20))
            buffer.resize(buffer.size() * 2);
        // Any other error, or a name with no group, moves on to the next name.
        if (status == 0 && found)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("root");
}
