/*
 * Keeps a table of handlers keyed by event class and event ID and passes each dispatched event
 * descriptor to the matching handler. While holding is switched on, events that have no handler
 * wait in a queue, limited by a count and a byte budget. Setting a handler for a pair hands it
 * that pair's waiting events in arrival order. Descriptors keep their parameters as an ordered
 * list of keyword and value pairs, one per keyword. Switching holding off drops the queue.
 */
#include "NSAppleEventManager.h"

NSAppleEventDescriptor NSAppleEventDescriptor::getURLEvent(const QString& url)
{
    NSAppleEventDescriptor event(kInternetEventClass, kAEGetURL);
    event.setParamDescriptor(url, keyDirectObject);
    return event;
}

std::optional<QVariant> NSAppleEventDescriptor::paramDescriptorForKeyword(AEKeyword keyword) const
{
    // Linear search; since setParamDescriptor keeps one pair per keyword, the first match is the
    // only one.
    for (const auto& [key, value] : m_parameters)
        if (key == keyword)
            return value;
    return std::nullopt;
}

void NSAppleEventDescriptor::setParamDescriptor(const QVariant& value, AEKeyword keyword)
{
    // An existing keyword is overwritten in place, keeping its position in the list.
    for (auto& parameter : m_parameters) {
        if (parameter.first == keyword) {
            parameter.second = value;
            return;
        }
    }
    m_parameters.append({keyword, value});
}

QString NSAppleEventDescriptor::stringValue(const QVariant& descriptor)
{
    return descriptor.typeId() == QMetaType::QString ? descriptor.toString() : QString();
}

// An estimate for the queue budget: each pair's own size, plus two bytes per string character or
// one per byte-array byte; other types add only the pair's size. A 10-character URL adds
// sizeof(pair) + 20.
qsizetype NSAppleEventDescriptor::byteSize() const
{
    qsizetype bytes = 0;
    for (const auto& parameter : m_parameters) {
        const QVariant& value = parameter.second;
        bytes += qsizetype(sizeof parameter);
        if (value.typeId() == QMetaType::QString)
            bytes += value.toString().size() * qsizetype(sizeof(QChar));
        else if (value.typeId() == QMetaType::QByteArray)
            bytes += value.toByteArray().size();
    }
    return bytes;
}

NSAppleEventManager& NSAppleEventManager::sharedAppleEventManager()
{
    static auto* manager = new NSAppleEventManager;
    return *manager;
}

NSAppleEventManager::Handler NSAppleEventManager::handlerFor(AEEventClass eventClass, AEEventID eventID) const
{
    for (const Entry& entry : m_handlers)
        if (entry.eventClass == eventClass && entry.eventID == eventID)
            return entry.handler;
    return {};
}

void NSAppleEventManager::setEventHandler(Handler handler, AEEventClass eventClass, AEEventID eventID)
{
    // Removing first keeps at most one entry per pair, and a null handler only unregisters.
    removeEventHandler(eventClass, eventID);
    if (!handler)
        return;
    m_handlers.append({eventClass, eventID, handler});
    // Waiting events are taken out of the queue and the byte count before any handler runs, so a
    // handler that dispatches again sees a consistent queue.
    QList<NSAppleEventDescriptor> waiting;
    for (qsizetype i = 0; i < m_pending.size();) {
        if (m_pending.at(i).eventClass() == eventClass && m_pending.at(i).eventID() == eventID) {
            m_pendingBytes -= m_pending.at(i).byteSize();
            waiting.append(m_pending.takeAt(i));
        } else {
            // The index moves on only when nothing was taken, because takeAt shifts the later
            // events down.
            ++i;
        }
    }
    for (const NSAppleEventDescriptor& event : waiting)
        handler(event);
}

void NSAppleEventManager::removeEventHandler(AEEventClass eventClass, AEEventID eventID)
{
    m_handlers.removeIf([&](const Entry& entry) { return entry.eventClass == eventClass && entry.eventID == eventID; });
}

bool NSAppleEventManager::acceptsEvent(AEEventClass eventClass, AEEventID eventID, qsizetype bytes) const
{
    if (handlerFor(eventClass, eventID))
        return true;
    // A pair without a handler is accepted only while holding is on and the queue has room in both
    // count and bytes.
    return m_holdsEvents && m_pending.size() < kMaxPendingEvents && m_pendingBytes + bytes <= kMaxPendingBytes;
}

bool NSAppleEventManager::dispatchEvent(const NSAppleEventDescriptor& event)
{
    // A copy: the handler may replace itself.
    if (const Handler handler = handlerFor(event.eventClass(), event.eventID())) {
        handler(event);
        return true;
    }
    const qsizetype bytes = event.byteSize();
    if (!acceptsEvent(event.eventClass(), event.eventID(), bytes))
        return false;
    m_pending.append(event);
    m_pendingBytes += bytes;
    return true;
}

void NSAppleEventManager::setHoldsEventsUntilHandled(bool hold)
{
    m_holdsEvents = hold;
    // Turning holding off discards every waiting event and resets the byte count together.
    if (!hold) {
        m_pending.clear();
        m_pendingBytes = 0;
    }
}
