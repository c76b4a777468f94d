/*
 * Holds one object's attribute values and relationship links, and delegates faulting, relationship
 * loading and change recording to its NSManagedObjectContext. Changes are tracked as bit masks
 * indexed by attribute or relationship index: attributes, to-one keys, orders and lists each have
 * their own mask. Reading an attribute fires the fault first unless that attribute was already
 * written locally. Writing an attribute normalizes the value, sets its bit and notes the object
 * with the context. To-many edits never touch the member lists directly: they go through each
 * member's inverse to-one link via the context's setToOne, and ordered lists store each member's
 * place on that inverse slot.
 */
#include "NSManagedObject.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <limits>

#include "NSManagedObjectContext.h"

namespace {

QHash<QString, NSManagedObject::Factory>& factories()
{
    // The map is created on first use and never freed, so any static initializer can register a
    // class no matter the initialization order.
    static auto* map = new QHash<QString, NSManagedObject::Factory>;
    return *map;
}

constexpr uint64_t bit(int index)
{
    // The mask for one index: index 3 gives 8.
    return uint64_t(1) << index;
}

}  // namespace

NSManagedObject::~NSManagedObject() = default;

void NSManagedObject::registerClass(const QString& className, Factory factory)
{
    factories().insert(className, std::move(factory));
}

NSManagedObject* NSManagedObject::create(const QString& className)
{
    const auto found = factories().constFind(className);
    // An unregistered class name gets a plain NSManagedObject rather than null.
    return found != factories().cend() ? (*found)() : new NSManagedObject;
}

bool NSManagedObject::isUpdated() const
{
    // An inserted or deleted object never counts as updated, even with change bits set; an
    // order-only change is enough to count.
    return !m_inserted && !m_deleted && (m_changedAttributes || m_changedKeys || m_changedOrders || m_changedLists);
}

QStringList NSManagedObject::changedKeys() const
{
    QStringList keys;
    for (const auto& attribute : m_entity->attributes) {
        if (m_changedAttributes & bit(attribute.index))
            keys.append(attribute.name);
    }
    for (const auto& relationship : m_entity->relationships) {
        // A relationship is named when its to-one key or its list changed; a change to orders
        // alone adds no name. Names come in the entity's declaration order, attributes first.
        if ((m_changedKeys | m_changedLists) & bit(relationship.index))
            keys.append(relationship.name);
    }
    return keys;
}

void NSManagedObject::fire()
{
    if (m_fault && m_context)
        m_context->fire(this);
}

int NSManagedObject::attributeIndex(const char* name) const
{
    return m_entity->attributeIndex(QLatin1String(name));
}

QVariant NSManagedObject::primitiveValue(int attribute)
{
    // Also covers index -1, which an unknown key lookup gives: the result is an invalid QVariant.
    if (attribute < 0 || attribute >= m_values.size())
        return {};
    // An attribute written since the object was loaded already holds its newest value, so reading
    // it needs no trip to the store.
    if (m_fault && !(m_changedAttributes & bit(attribute)))
        fire();
    return m_values.at(attribute);
}

void NSManagedObject::setPrimitiveValue(int attribute, const QVariant& value)
{
    // Writes to a deleted object, or to one with no context, are dropped silently.
    if (attribute < 0 || attribute >= m_values.size() || m_deleted || !m_context)
        return;
    // The isValid check below keeps a change between a null value and a valid one from being
    // dropped when == calls them equal.
    const QVariant normalized = normalizedValue(value, m_entity->attributes[attribute].type);
    // Writing back what the object already holds changes nothing in the store.
    if (!m_fault && !(m_changedAttributes & bit(attribute)) && m_values.at(attribute) == normalized &&
        m_values.at(attribute).isValid() == normalized.isValid())
        return;
    m_values[attribute] = normalized;
    m_changedAttributes |= bit(attribute);
    m_context->noteChanged(this);
}

QVariant NSManagedObject::valueForKey(const QString& key)
{
    return primitiveValue(m_entity->attributeIndex(key));
}

void NSManagedObject::setValueForKey(const QVariant& value, const QString& key)
{
    // An unknown key gives index -1, which setPrimitiveValue ignores.
    setPrimitiveValue(m_entity->attributeIndex(key), value);
}

NSManagedObject::ToOne& NSManagedObject::toOne(int relationship)
{
    return m_toOne[relationship];
}

NSManagedObject::ToMany& NSManagedObject::toMany(int relationship)
{
    return m_toMany[relationship];
}

NSManagedObject* NSManagedObject::objectForRelationship(const QString& relationship)
{
    const int index = m_entity->relationshipIndex(relationship);
    // Unknown names and to-many relationships give null; the context resolves the target, so it
    // may load it.
    if (index < 0 || m_entity->relationships[index].toMany || !m_context)
        return nullptr;
    return m_context->resolveToOne(this, index);
}

void NSManagedObject::setObjectForRelationship(NSManagedObject* object, const QString& relationship)
{
    const int index = m_entity->relationshipIndex(relationship);
    if (index < 0 || m_entity->relationships[index].toMany || !m_context || m_deleted)
        return;
    // A null object clears the link; an object from another context or of a different entity than
    // the declared destination is ignored.
    if (object && (object->m_context != m_context ||
                   object->m_entity != m_entity->relationships[index].destinationEntity))
        return;
    m_context->setToOne(this, index, object, true);
}

QList<NSManagedObject*> NSManagedObject::objectsForRelationship(const QString& relationship)
{
    const int index = m_entity->relationshipIndex(relationship);
    if (index < 0 || !m_entity->relationships[index].toMany || !m_context)
        return {};
    // The list is loaded through the context first, so the caller gets the store's members, not an
    // empty list.
    m_context->loadToMany(this, index);
    return m_toMany[index].objects;
}

void NSManagedObject::setObjectsForRelationship(const QList<NSManagedObject*>& objects, const QString& relationship)
{
    const int index = m_entity->relationshipIndex(relationship);
    if (index < 0 || !m_context || m_deleted)
        return;
    const NSRelationshipDescription& description = m_entity->relationships[index];
    if (!description.toMany)
        return;
    // The relationship must have an inverse.
    const int inverse = description.inverseRelationship->index;
    // Loaded before the comparison below, so members in the store but not in the new list are
    // detached.
    m_context->loadToMany(this, index);

    QList<NSManagedObject*> list;
    QSet<NSManagedObject*> kept;
    for (NSManagedObject* object : objects) {
        // Nulls, foreign objects, objects of the wrong entity, deleted objects and repeats are
        // dropped; first occurrences keep their order, so [a, b, a] becomes [a, b].
        if (!object || object->m_context != m_context || object->m_entity != description.destinationEntity ||
            object->m_deleted || kept.contains(object))
            continue;
        kept.insert(object);
        list.append(object);
    }
    const QList<NSManagedObject*> previous = m_toMany[index].objects;
    for (NSManagedObject* object : previous) {
        if (!kept.contains(object))
            m_context->setToOne(object, inverse, nullptr, false);
    }
    for (NSManagedObject* object : list) {
        // Taken from another owner: that owner's list lets go of it too.
        if (m_context->resolveToOne(object, inverse) != this)
            m_context->setToOne(object, inverse, this, true);
    }
    m_toMany[index].objects = list;
    m_toMany[index].loaded = true;

    // Orders are kept while they rise and reassigned otherwise. Example: places [1, 5, 3, none]
    // become [1, 5, 6, 7]. A member whose append bit is set is always renumbered, and a first
    // member without a usable place gets 1.
    if (description.ordered) {
        // Keep every place that is already in order; give new places only where needed.
        double previousPlace = -std::numeric_limits<double>::infinity();
        for (NSManagedObject* object : list) {
            ToOne& slot = object->m_toOne[inverse];
            const bool known = slot.hasOrder && !(object->m_appendOrders & bit(inverse));
            if (known && slot.order > previousPlace) {
                previousPlace = slot.order;
                continue;
            }
            slot.order = previousPlace == -std::numeric_limits<double>::infinity() ? 1 : previousPlace + 1;
            slot.hasOrder = true;
            object->m_appendOrders &= ~bit(inverse);
            object->m_changedOrders |= bit(inverse);
            m_context->noteChanged(object);
            previousPlace = slot.order;
        }
        // The list is marked changed even when no place moved.
        m_changedLists |= bit(index);
        m_context->noteChanged(this);
    }
}

void NSManagedObject::addObjectToRelationship(NSManagedObject* object, const QString& relationship)
{
    const int index = m_entity->relationshipIndex(relationship);
    if (index < 0 || !object || !m_entity->relationships[index].toMany)
        return;
    // Adding goes through the member's inverse to-one link, so both sides change in one step; the
    // context and entity checks happen there.
    object->setObjectForRelationship(this, m_entity->relationships[index].inverseName);
}

void NSManagedObject::removeObjectFromRelationship(NSManagedObject* object, const QString& relationship)
{
    const int index = m_entity->relationshipIndex(relationship);
    if (index < 0 || !object || !m_entity->relationships[index].toMany || !m_context)
        return;
    const int inverse = m_entity->relationships[index].inverseRelationship->index;
    // The object is detached only while it still points at this owner; otherwise nothing changes.
    if (object->m_context == m_context && m_context->resolveToOne(object, inverse) == this)
        m_context->setToOne(object, inverse, nullptr, true);
}
