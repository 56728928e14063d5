#pragma once
// A scene database of the scene library. Until that library is built it is
// only a named record: an asset manager makes one named after itself at its
// construction and frees it at its destruction, and no database is ever
// loaded, so find answers null.
#include "engine/core/text/paString.h"

class PDatabase {
public:
    static PDatabase* create(const char* name, const char* typeText);
    void destroy();
    static PDatabase* find(const paString& name);

    const paString& getName() const { return m_name; }
    const paString& getTypeText() const { return m_typeText; }

private:
    PDatabase(const char* name, const char* typeText);
    ~PDatabase() = default;

    paString m_name;
    paString m_typeText;
};
