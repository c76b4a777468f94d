#pragma once
// Whether this build runs under AddressSanitizer (scripts/test.sh --sanitize),
// and what a program whose memory a test measures needs there.
#include <QProcessEnvironment>
#include <QString>

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Adds options to the sanitizer's own, which the environment may already hold.
inline void addSanitizerOptions(QProcessEnvironment& env, const QString& options)
{
    const QString held = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), held.isEmpty() ? options : held + QLatin1Char(':') + options);
}

// The sanitizer holds freed memory back from reuse (256 MB of it) to catch late
// uses, which a check on a program's memory growth would count as kept. A
// program such a check measures keeps a small hold instead.
inline void holdLittleFreedMemory(QProcessEnvironment& env)
{
    if (kAddressSanitizer)
        addSanitizerOptions(env, QStringLiteral("quarantine_size_mb=1:thread_local_quarantine_size_kb=64"));
}

// Small allocations take nearly three times as much under the sanitizer (red
// zones around each, its shadow of them): a bound on their growth doubles there.
constexpr int kGrowthBoundFactor = kAddressSanitizer ? 2 : 1;
