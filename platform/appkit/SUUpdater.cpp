/*
 * Holds one process-wide updater, created on first use and never deleted.
 */
#include "SUUpdater.h"

SUUpdater& SUUpdater::sharedUpdater()
{
    static auto* updater = new SUUpdater;
    return *updater;
}
