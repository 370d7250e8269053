// Connection.h - one open data source of the provider, as a consumer holds it.
//
// The data source is created by ProgID through the runtime, given its
// initialization properties (Location and the provider's own properties
// 1000-1006 and 1009-1011 in DBPROPSET_DBINIT), initialized, and asked for one session;
// every query and schema request of the tool runs on that session, so the
// document is loaded once and reused (the shell relies on that).
//
// The provider loads the document at its first query or schema request.
// With the tool's loading defaults (Externals::LocalOrWithout, no
// validation), a request
// that fails because the document could not be loaded is tried once more on
// a data source opened with "Resolve Externals" off; when that loads, one
// warning goes to the warning stream and the session stays on that data
// source. A load that fails for good names the option that helps.
#pragma once

#include "ComHolders.h"
#include "Options.h"
#include "Values.h"

#include <oledb.h>

#include <iosfwd>
#include <string>

namespace tarnwell {

class DataSource {
public:
    // Creates, configures and initializes the data source and opens a
    // session. bShowElapsed: show the elapsed time of long calls. pWarnings:
    // where a warning about the load goes (none when null). Throws
    // ProviderFailure.
    DataSource(const ConnectionOptions& options, bool bShowElapsed, std::ostream* pWarnings = nullptr);
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    // Runs one statement and writes its rows to sink. bBookmarks asks for
    // bookmarks (DBPROP_BOOKMARKS) and shows the bookmark column.
    void Query(const std::string& sql, bool bBookmarks, RowSink& sink);
    // Runs one statement and returns the stylesheet it ran, through the
    // command's IXMLCommandExplain.
    // pStrategy, when given, gets how the provider read the document and
    // why (IXMLCommandExplain::GetStrategy).
    // The stylesheet the query runs; with pPlan, its bound plan there too.
    std::string Explain(const std::string& sql, std::string* pStrategy = nullptr, std::string* pPlan = nullptr);
    // The TABLES schema rowset, restricted to TABLE_NAME when pName is given.
    void Tables(const std::string* pName, RowSink& sink);
    // The COLUMNS schema rowset of one table.
    void Columns(const std::string& table, RowSink& sink);
    // The PROVIDER_TYPES schema rowset.
    void ProviderTypes(RowSink& sink);
    // Query and Explain: a select or ORDER BY item the provider left out is
    // a warning on the warning stream (false, the default) or a failure.
    void SetStrictNames(bool bStrict) { m_bStrictNames = bStrict; }

private:
    void Open(const ConnectionOptions& options);
    void Close();
    // Runs a request that may load the document, with the retry above.
    template <class F>
    void Loading(F&& request);
    ComPtr<ICommandText> Prepare(const std::string& sql, bool bBookmarks);
    ComPtr<IRowset> Execute(ICommandText* pCommand);
    void Schema(REFGUID schema, const std::string* pTableName, RowSink& sink);
    // The names the command's last Execute left out, one warning line each,
    // or a ProviderFailure naming them all under --strict.
    void ReportDroppedNames(ICommandText* pCommand);

    ConnectionOptions m_options;  // as in use: the retry turns externals off
    bool m_bShowElapsed;
    std::ostream* m_pWarnings;
    ComPtr<IDBInitialize> m_spInitialize;
    bool m_bInitialized = false;
    bool m_bStrictNames = false;
    ComPtr<IUnknown> m_spSession;
};

}  // namespace tarnwell
