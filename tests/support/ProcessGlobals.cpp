#include "support/ProcessGlobals.h"

#include "common/DialogHost.h"
#include "common/Limits.h"
#include "common/Log.h"
#include "service/ApiClient.h"
#include "state/RentalSession.h"
#include "service/ProxyLookup.h"
#include "state/TrayBridge.h"
#include "storage/PreferencesStore.h"

namespace quorix::test {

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
}

} // namespace quorix::test
