// Secrets.plist, in its XML or binary form.
#include "FuzzInput.h"
#include "app/Configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Configuration::Secrets secrets = Configuration::readSecrets(FuzzInput::bytes(data, size));
    // Whatever readSecrets made of the bytes goes through both resolvers; their results are
    // ignored, so only crashes count.
    Configuration::resolveApiBaseURL(secrets.supabaseURL);
    Configuration::resolvePublishableKey(secrets.publishableKey);
    return 0;
}
