// What the tool says about a document that loads only without its
// externals, or not at all: the option that helps, for each way of loading.
#include "Loading.h"

#include <gtest/gtest.h>

namespace tarnwell {
namespace {

// Checks the advice given to the user when a document's externals get in the way of loading it.
// LoadWarning is tested for the line printed when the load went on without them, WithLoadAdvice
// for the details added to a failure. Each case pairs one of the descriptions below with a set of
// options. The HRESULT is the same throughout, so the expected advice can differ only through the
// description, the options and the outcome of a second load.
const HRESULT kLoadFailed = HRESULT(0x80020009U);

// The one description for which --network is offered, and only while that option is off.
const char kNetwork[] =
    "The resource 'http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd' is on the network, and this load "
    "resolves externals from local files only.";
const char kMissing[] = "The external resource '/tmp/x/xkb.dtd' could not be opened: No such file or directory.";
// Serves two cases: a validation failure when bValidate is set, and otherwise an error that both
// loads report alike.
const char kInvalid[] = "Element a does not carry attribute x (file '/tmp/x/a.xml', line 3, column 8)";
const char kUndefined[] = "Entity 'nbsp' not defined (file '/tmp/x/a.html', line 9, column 20)";

// Sets the three options the advice depends on here; the others keep their defaults.
ConnectionOptions Options(Externals externals, bool bValidate, bool bNetwork) {
    ConnectionOptions o;
    o.externals = externals;
    o.bValidate = bValidate;
    o.bNetwork = bNetwork;
    return o;
}

TEST(LoadWarning, NamesTheResourceAndTheOptions) {
    const struct {
        const char* description;
        bool bNetwork;
        const char* ending;
    } cases[] = {
        {kNetwork, false, " (--network fetches it; --resolve-externals makes this an error)\n"},
        {kMissing, false, " (--resolve-externals makes this an error)\n"},
        // --network given and still on the network: --network is no way out.
        {kNetwork, true, " (--resolve-externals makes this an error)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // The context passed here does not appear in the expected line, which is built from the
        // description and the options alone.
        ProviderFailure first(kLoadFailed, "reading the TABLES schema rowset", c.description, "Tarnwell.XML.1");
        std::string line = LoadWarning(first, Options(Externals::LocalOrWithout, false, c.bNetwork));
        EXPECT_EQ(line, std::string("tarnwell: warning: the document was loaded without its external DTD, entities "
                                    "and schemas: ") +
                            c.description + c.ending);
    }
}

TEST(WithLoadAdvice, NamesTheOptionThatHelps) {
    // Advice comes one sentence group per line, joined by line breaks with none at the end. With
    // validation on, the --validate hint precedes the --network one. A second failure is quoted
    // only when it differs from the first; when both are the same, externals were not the cause
    // and no option is suggested.
    const struct {
        const char* name;
        const char* description;
        ConnectionOptions options;
        // Null means that no second load was tried, which is not the same as one that failed with
        // an empty description.
        const char* second;  // the failure without externals, or null
        std::string details;
    } cases[] = {
        {"network, with --resolve-externals", kNetwork, Options(Externals::Resolve, false, false), nullptr,
         "--network lets the DTDs, entities and schemas the document names come over http(s).\n"
         "Without --resolve-externals the tool loads the document without the externals it cannot have "
         "(--no-resolve-externals: without any)."},
        {"validation fails", kInvalid, Options(Externals::LocalOrWithout, true, false), nullptr,
         "The document was validated (--validate); without that option it is loaded without validation."},
        {"schema on the network, validating", kNetwork, Options(Externals::LocalOrWithout, true, false), nullptr,
         "The document was validated (--validate); without that option it is loaded without validation.\n"
         "--network lets the DTDs, entities and schemas the document names come over http(s)."},
        {"fails without externals too, for another reason", kNetwork, Options(Externals::LocalOrWithout, false, false),
         kUndefined,
         std::string("Loaded again without externals, it fails as well: ") + kUndefined +
             "\n--network lets the DTDs, entities and schemas the document names come over http(s)."},
        {"not well-formed: the same both times", kInvalid, Options(Externals::LocalOrWithout, false, false), kInvalid,
         "No option of the tool makes it load."},
        {"externals turned off by the user", kUndefined, Options(Externals::None, false, false), nullptr,
         "Without --no-resolve-externals the tool resolves the document's externals from local files."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProviderFailure first(kLoadFailed, "running the query", c.description, "Tarnwell.XML.1");
        // Built in each round so that its address can be passed below; when c.second is null the
        // object is left unused and a null pointer goes in its place.
        ProviderFailure second(kLoadFailed, "running the query", c.second ? c.second : "", "Tarnwell.XML.1");
        ProviderFailure out = WithLoadAdvice(first, c.options, c.second ? &second : nullptr);
        EXPECT_EQ(out.details, c.details);
        // The failure itself stays the first one's, as the user's settings gave it.
        EXPECT_EQ(out.hr, kLoadFailed);
        EXPECT_EQ(out.description, c.description);
        EXPECT_EQ(out.context, "running the query");
    }
}

}  // namespace
}  // namespace tarnwell
