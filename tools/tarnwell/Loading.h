// Loading.h - what the tool says about a document that loads only without
// its externals, or not at all.
//
// The provider reports every failure to load the document as
// DISP_E_EXCEPTION, with the parser's reason as its error information (the
// resource it could not have, the line that fails validation). The tool
// adds what the user can do about it, in the terms of its own options.
#pragma once

#include "Errors.h"
#include "Options.h"

#include <string>

namespace tarnwell {

// True for the code the provider returns when the document cannot be loaded.
bool IsLoadFailure(HRESULT hr);

// The one warning line (ending in "\n") for a document that loaded only
// once externals were turned off: the provider's reason for the first
// failure, which names the resource, and the options that change it.
std::string LoadWarning(const ProviderFailure& first, const ConnectionOptions& options);

// first as the final failure of the load under options, with advice in its
// details: the option that helps, or that none does. pWithoutExternals: the
// failure of the second attempt without externals, when one was made.
ProviderFailure WithLoadAdvice(const ProviderFailure& first, const ConnectionOptions& options,
                               const ProviderFailure* pWithoutExternals);

}  // namespace tarnwell
