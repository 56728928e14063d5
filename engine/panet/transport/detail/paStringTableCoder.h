#pragma once
// The stream coder of a frame packet's body: every string goes through the
// network string table, everything else to the inner coder.
#include "engine/panet/codec/paStreamCoder.h"

class paNetworkStringTable;

class paStringTableCoder final : public paStreamCoder {
public:
    // Neither is owned.
    paStringTableCoder(paStreamCoder* inner, paNetworkStringTable* table) : m_inner(inner), m_table(table) {}

    void codeBytes(void* bytes, int32_t count) override { m_inner->codeBytes(bytes, count); }
    void codeValue(uint64_t* value, uint64_t n) override { m_inner->codeValue(value, n); }
    // The category plays no part.
    void codeString(paString* string, const paString* category) override;
    void forward(void* bytes, int32_t count) override { codeBytes(bytes, count); }
    int32_t mode() const override { return m_inner->mode(); }
    int32_t size() const override { return m_inner->size(); }
    bool isOk() const override { return m_inner->isOk(); }
    void setFailed() override { m_inner->setFailed(); }

private:
    paStreamCoder* m_inner;
    paNetworkStringTable* m_table;
};
