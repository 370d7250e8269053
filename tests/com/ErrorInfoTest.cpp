// Error information: the object's fields and the one slot per thread.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>

#include "comrt.h"

namespace {

// Builds error objects, passes them through the calling thread's error slot and checks what comes
// back. MakeErrorInfo fills an object through ICreateErrorInfo and returns it as IErrorInfo with
// one reference that the caller must release, and Description copies its text out for comparison.
// Storing an object adds a reference for the slot, so the tests release their own right after
// SetErrorInfo. A successful GetErrorInfo moves the slot's reference to the reader, who then has
// to release it.
IErrorInfo* MakeErrorInfo(const char16_t* description, const char16_t* source = nullptr) {
    ICreateErrorInfo* pCreate = nullptr;
    EXPECT_EQ(CreateErrorInfo(&pCreate), S_OK);
    pCreate->SetGUID(IID_IDispatch);
    pCreate->SetDescription(const_cast<LPOLESTR>(description));
    if (source) pCreate->SetSource(const_cast<LPOLESTR>(source));
    IErrorInfo* pInfo = nullptr;
    EXPECT_EQ(pCreate->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&pInfo)), S_OK);
    // QueryInterface added a reference for pInfo, so this drops only the creation reference and
    // the object lives on.
    pCreate->Release();
    return pInfo;
}

std::u16string Description(IErrorInfo* pInfo) {
    BSTR b = nullptr;
    pInfo->GetDescription(&b);
    // A null BSTR becomes "<null>", which keeps a missing description apart from an empty one.
    // SysFreeString accepts null, so both cases share the cleanup.
    std::u16string s = b ? std::u16string(b) : u"<null>";
    SysFreeString(b);
    return s;
}

TEST(ErrorInfoTest, FieldsComeBackAndUnsetOnesAreNull) {
    IErrorInfo* pInfo = MakeErrorInfo(u"Bad thing", u"Tarnwell.XML.1");
    GUID guid;
    ASSERT_EQ(pInfo->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, IID_IDispatch);
    EXPECT_EQ(Description(pInfo), u"Bad thing");
    BSTR b = reinterpret_cast<BSTR>(1);
    ASSERT_EQ(pInfo->GetSource(&b), S_OK);
    EXPECT_EQ(std::u16string(b), u"Tarnwell.XML.1");
    SysFreeString(b);
    ASSERT_EQ(pInfo->GetHelpFile(&b), S_OK);
    // b still held the freed source pointer before GetHelpFile, so a null here must have been
    // written by the call.
    EXPECT_EQ(b, nullptr);
    DWORD ctx = 99;
    ASSERT_EQ(pInfo->GetHelpContext(&ctx), S_OK);
    EXPECT_EQ(ctx, 0u);
    pInfo->Release();
}

TEST(ErrorInfoTest, GetHandsTheObjectOverAndEmptiesTheSlot) {
    IErrorInfo* pInfo = MakeErrorInfo(u"first");
    ASSERT_EQ(SetErrorInfo(0, pInfo), S_OK);
    pInfo->Release();  // the slot keeps its own reference
    // A newer error replaces (and releases) the older one.
    pInfo = MakeErrorInfo(u"second");
    ASSERT_EQ(SetErrorInfo(0, pInfo), S_OK);
    pInfo->Release();

    IErrorInfo* pGot = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &pGot), S_OK);
    ASSERT_NE(pGot, nullptr);
    EXPECT_EQ(Description(pGot), u"second");
    pGot->Release();
    // The junk pointer shows that a read of an empty slot overwrites the output with null.
    pGot = reinterpret_cast<IErrorInfo*>(1);
    EXPECT_EQ(GetErrorInfo(0, &pGot), S_FALSE);
    EXPECT_EQ(pGot, nullptr);

    pInfo = MakeErrorInfo(u"cleared");
    SetErrorInfo(0, pInfo);
    pInfo->Release();
    ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_EQ(GetErrorInfo(0, &pGot), S_FALSE);
}

// Counts its references, to see what a thread's end does with the slot.
struct CCountedInfo : IErrorInfo {
    // Starts at 1 for the test's own hold. Release never deletes, so the object can live on the
    // stack.
    std::atomic<ULONG> m_cRef{1};
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }
    STDMETHODIMP GetGUID(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetSource(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDescription(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetHelpFile(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetHelpContext(DWORD*) override { return E_NOTIMPL; }
};

TEST(ErrorInfoTest, EachThreadHasItsOwnSlot) {
    std::barrier sync(2);
    std::u16string seen[2];
    HRESULT emptyBefore[2] = {E_FAIL, E_FAIL};
    auto run = [&](int i, const char16_t* text) {
        IErrorInfo* pProbe = nullptr;
        emptyBefore[i] = GetErrorInfo(0, &pProbe);
        IErrorInfo* pInfo = MakeErrorInfo(text);
        SetErrorInfo(0, pInfo);
        pInfo->Release();
        sync.arrive_and_wait();  // both slots are filled before either is read
        IErrorInfo* pGot = nullptr;
        if (GetErrorInfo(0, &pGot) == S_OK) {
            seen[i] = Description(pGot);
            pGot->Release();
        }
    };
    std::thread a(run, 0, u"from A"), b(run, 1, u"from B");
    a.join();
    b.join();
    EXPECT_EQ(emptyBefore[0], S_FALSE);
    EXPECT_EQ(emptyBefore[1], S_FALSE);
    EXPECT_EQ(seen[0], u"from A");
    EXPECT_EQ(seen[1], u"from B");

    // What a thread leaves in its slot is released when the thread ends.
    CCountedInfo counted;
    // The slot raises the count from 1 to 2, and the thread's end must bring it back to 1 before
    // join returns.
    std::thread([&] { SetErrorInfo(0, &counted); }).join();
    EXPECT_EQ(counted.m_cRef.load(), 1u);
}

}  // namespace
