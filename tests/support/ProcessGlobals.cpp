/*
 * Writes the default back into the client's process-wide overrides and singletons, one setter
 * after another. Where a test may have installed its own object or value, an empty or null one
 * replaces it; timeouts, cache bounds and retry periods come from the constants the program itself
 * defines.
 */
#include "support/ProcessGlobals.h"

#include "common/DialogHost.h"
#include "common/Limits.h"
#include "common/Log.h"
#include "common/Timings.h"
#include "service/ApiClient.h"
#include "service/NetworkWatch.h"
#include "service/ProxyLookup.h"
#include "state/ImageStore.h"
#include "state/RentalSession.h"
#include "state/TrayBridge.h"
#include "storage/PreferencesStore.h"

namespace quorix::test {

// An override that is added to the client and outlives a test function needs its own line here.
void resetProcessGlobals()
{
    setLogSinkForTesting({});
    setDialogHost(nullptr);
    PreferencesStore::setInstanceForTesting(nullptr);
    ApiClient::setBaseUrlForTesting({});
    ApiClient::setStallTimeoutForTesting(limits::kServiceStall);
    ApiClient::setConnectTimeoutForTesting(limits::kConnectTime);
    ApiClient::setCallTimeForTesting(limits::kServiceCallTime);
    ApiClient::setAnswerWaitForTesting(limits::kServiceAnswerWait);
    setProxyLookupForTesting({});
    ApiClient::setAuthToken(std::nullopt);
    TrayBridge::instance().resetForTesting(); // the notifiers too
    RentalSession::clearStartHoldForTesting();
    ImageStore& pictures = ImageStore::instance();
    pictures.clear();
    pictures.setLimits(ImageStore::kDefaultMaxBytes, ImageStore::kDefaultTimeout, ImageStore::kDefaultCacheBytes);
    // A default-constructed Timings supplies the periods, so a changed default carries over by
    // itself.
    pictures.setRetryPeriods(Timings{}.pictureRetryFirst, Timings{}.pictureRetryLongest);
    NetworkWatch::instance().setReportGapForTesting(NetworkWatch::kReportGap);
}

} // namespace quorix::test
