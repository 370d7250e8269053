// atlreg.h - the registry script engine.
//
// A module describes its registry entries as scripts in the registry script
// syntax and runs them to register or unregister itself:
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove {GUID} = s '%FriendlyName%'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'apartment'
//               }
//           }
//       }
//   }
//
// A key line is an optional flag (NoRemove, ForceRemove, Delete), the key
// name, an optional default value (= s 'text' or = d number) and an optional
// block of named values (val Name = s 'text') and subkeys, handled in script
// order. Registering creates the keys and writes the values; a ForceRemove
// key is first deleted with all its subkeys, a Delete key is only deleted.
// Unregistering deletes ForceRemove keys with their subkeys and every other
// key the script names once its own subkeys are gone, except NoRemove keys,
// whose children are still handled. %NAME% inside a name or value is
// replaced by the replacement registered under NAME (case-insensitive); %%
// is a literal percent sign. Replacement text is inserted after the script
// is split into tokens, so a value may hold blanks and quotes.
//
// The whole script is read before anything is written, so a script with a
// syntax error or an unknown replacement changes nothing; it is refused with
// DISP_E_EXCEPTION. Registry failures come back as HRESULT_FROM_WIN32 of the
// system error code; registration stops at the first one.
#pragma once

#include <comrt.h>

#include <string>
#include <utility>
#include <vector>

class CRegObject {
public:
    HRESULT AddReplacement(LPCOLESTR lpszKey, LPCOLESTR lpszItem);
    HRESULT ClearReplacements();

    HRESULT StringRegister(LPCOLESTR pszScript) { return RunScript(pszScript, TRUE); }
    HRESULT StringUnregister(LPCOLESTR pszScript) { return RunScript(pszScript, FALSE); }
    // A script registered with AtlAddRegistryResource; E_INVALIDARG when
    // the module has no script of that id.
    HRESULT ResourceRegister(UINT nID, BOOL bRegister);

    HRESULT RunScript(LPCOLESTR pszScript, BOOL bRegister);

private:
    std::vector<std::pair<OleString, OleString>> m_rgReplacements;
};
