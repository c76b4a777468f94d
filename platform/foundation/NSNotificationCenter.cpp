/*
 * Keeps this process's observers as shared entries and calls the matching ones when a name is
 * posted. A post works on a copy of the list and runs each observer without the lock, so observers
 * may add or remove observers while it runs. A removed flag keeps an entry that was dropped
 * partway through a post from being called afterwards.
 */
#include "NSNotificationCenter.h"

NSNotificationCenter& NSNotificationCenter::defaultCenter()
{
    static auto* center = new NSNotificationCenter;
    return *center;
}

int NSNotificationCenter::addObserver(const void* owner, const QString& name, NSNotificationObserver observer)
{
    const QMutexLocker lock(&m_mutex);
    const int token = m_nextToken++;
    m_entries.append(std::make_shared<Entry>(Entry{token, owner, name, std::move(observer)}));
    return token;
}

void NSNotificationCenter::removeObserver(const void* owner)
{
    // A null owner would match every observer added without one.
    if (!owner)
        return;
    const QMutexLocker lock(&m_mutex);
    m_entries.removeIf([owner](const std::shared_ptr<Entry>& entry) {
        if (entry->owner != owner)
            return false;
        // Set under the lock so that a post already holding this entry in its snapshot skips it.
        entry->removed = true;
        return true;
    });
}

void NSNotificationCenter::removeObserverToken(int token)
{
    const QMutexLocker lock(&m_mutex);
    m_entries.removeIf([token](const std::shared_ptr<Entry>& entry) {
        if (entry->token != token)
            return false;
        entry->removed = true;
        return true;
    });
}

void NSNotificationCenter::postNotificationName(const QString& name, const QVariant& object,
                                                const QVariantMap& userInfo)
{
    QList<std::shared_ptr<Entry>> snapshot;
    {
        const QMutexLocker lock(&m_mutex);
        snapshot = m_entries;
    }
    const NSNotification notification{name, object, userInfo};
    // The snapshot keeps each observer alive while it runs, even if it removes itself.
    for (const auto& entry : snapshot) {
        // An observer added with an empty name hears every name.
        if (entry->name.isEmpty() || entry->name == name) {
            bool removed;
            {
                // Read just before the call, so an observer removed by an earlier one in this same
                // post is not called.
                const QMutexLocker lock(&m_mutex);
                removed = entry->removed;
            }
            if (!removed)
                entry->observer(notification);
        }
    }
}
