/*
 * Runs shader tests against a freshly started library and moves scenes between databases and text
 * or bytes. A test passes an element body to loadInto, which wraps it with sceneXml, reads it
 * through a memory stream and hands back the database. saveXml and saveBinary go the other way,
 * and bodyOf strips the wrapper so that saved text can be loaded again. makeGroup and makeInstance
 * build objects directly in m_db, which is valid only between SetUp and TearDown.
 */
#pragma once
// The shader tests' fixture: a started library, a database of their own,
// scene files in XML written around an element body, and saves back to text.
#include "engine/scene/formats/PBinaryFile.h"
#include "engine/scene/formats/PXmlFile.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"
#include "tests/engine/scene/scene_memory_stream.h"

#include <gtest/gtest.h>

#include <string>

class ShaderSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSceneLibrary::initialise(settings()), kPOk);
        m_db = PDatabase::find(PDatabase::create("shaders", nullptr));
        ASSERT_NE(m_db, nullptr);
    }
    void TearDown() override { PSceneLibrary::shutdown(); }
    // SetUp calls this before the library starts, so a derived fixture can override it to start
    // with other settings.
    virtual PSceneLibrarySettings settings() const { return PSceneLibrarySettings{}; }

    static std::string sceneXml(const std::string& body)
    {
        return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
               "<PSSGFILE version=\"2.3.0.0\">\n<PSSGDATABASE >\n" +
               body + "</PSSGDATABASE>\n</PSSGFILE>\n";
    }
    // Loads the body into a new database of that name.
    static PResult loadInto(const char* name, const std::string& body, PDatabase** out = nullptr)
    {
        PDatabase* db = PDatabase::find(PDatabase::create(name, nullptr));
        // The database is handed out before loading, so the caller can look into it even when the
        // load fails.
        if (out)
            *out = db;
        const std::string text = sceneXml(body);
        SceneMemoryStream in(std::vector<uint8_t>(text.begin(), text.end()));
        return db->load(in);
    }
    // What a saved file holds inside its PSSGDATABASE element.
    static std::string bodyOf(const std::string& text)
    {
        // The body starts after the first newline that follows the opening tag, whatever
        // attributes the tag carries.
        const size_t start = text.find('\n', text.find("<PSSGDATABASE")) + 1;
        return text.substr(start, text.find("</PSSGDATABASE>") - start);
    }
    static std::string saveXml(PDatabase* db, PResult* result = nullptr)
    {
        SceneMemoryStream out;
        PXmlFile file(&out, db);
        // A failed save is not reported as a test failure here. The caller must pass result to
        // notice it, and gets whatever text was written.
        const PResult saved = db->save(file);
        if (result)
            *result = saved;
        out.close();
        const std::vector<uint8_t> bytes = out.written();
        return std::string(bytes.begin(), bytes.end());
    }
    static std::vector<uint8_t> saveBinary(PDatabase* db)
    {
        SceneMemoryStream out;
        PBinaryFile file(&out, db);
        EXPECT_EQ(db->save(file), kPOk);
        out.close();
        return out.written();
    }
    PShaderGroup* makeGroup(const char* id, int32_t parameters = 0, int32_t passes = 1)
    {
        PResult result = kPOk;
        auto* group = asShaderGroup(m_db->createAndAdd(&PTypes::SHADERGROUP, id, &result));
        // This helper returns a value, so it cannot use ASSERT, which needs a void function. The
        // null test guards the calls instead.
        EXPECT_NE(group, nullptr) << result;
        if (group) {
            EXPECT_EQ(group->setParameterCount(parameters), kPOk);
            EXPECT_EQ(group->setPassCount(passes), kPOk);
        }
        return group;
    }
    // A null group is allowed and leaves the instance without one.
    PShaderInstance* makeInstance(const char* id, PShaderGroup* group)
    {
        PResult result = kPOk;
        auto* instance = asShaderInstance(m_db->createAndAdd(&PTypes::SHADERINSTANCE, id, &result));
        EXPECT_NE(instance, nullptr) << result;
        if (instance && group)
            EXPECT_EQ(instance->setShaderGroup(group, plainCloneContext()), kPOk);
        return instance;
    }

    PDatabase* m_db = nullptr;
};
