#pragma once
// Test harness (only tests include this folder): a draw aide that records
// each call {operation, texture name, shader kind, a copy of the quad, a
// sequence number} instead of drawing. A call with no texture fails the
// test: widgets must not hand the aide one. Sequence numbers come from a
// counter the test may share with other recorders (text), so the order of
// quads and texts can be compared.
#include "engine/render/textures/CTexture2.h"
#include "engine/ui/draw/CTextureDrawAide.h"
#include "engine/ui/draw/CUIQuad.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tvtest::ui {

enum class AideOp { Image, NineSlice, Horizontal, Vertical, Tiled };
enum class ShaderKind { Cell, Gradient, Tiled, Other };

struct RecordedDraw {
    AideOp op;
    std::string texture; // the texture's name
    ShaderKind shader;
    CUIQuad quad;
    int32_t sequence;
};

class RecordingDrawAide final : public CTextureDrawAide {
public:
    explicit RecordingDrawAide(int32_t* sequence = nullptr) : m_sequence(sequence ? sequence : &m_ownSequence) {}

    void drawImageCell(CTexture2* texture, CUIShader* shader, const CUIQuad& quad) override
    {
        record(AideOp::Image, texture, kindOf(shader), quad);
    }
    void drawNineSliceCell(CTexture2* texture, CUIShader* shader, const CUIQuad& quad) override
    {
        record(AideOp::NineSlice, texture, kindOf(shader), quad);
    }
    void drawHorizontalCell(CTexture2* texture, CUIShader* shader, const CUIQuad& quad) override
    {
        record(AideOp::Horizontal, texture, kindOf(shader), quad);
    }
    void drawVerticalCell(CTexture2* texture, CUIShader* shader, const CUIQuad& quad) override
    {
        record(AideOp::Vertical, texture, kindOf(shader), quad);
    }
    void drawTiledCell(CTexture2* texture, const CUIQuad& quad) override
    {
        record(AideOp::Tiled, texture, ShaderKind::Tiled, quad);
    }
    // Two distinct tokens the aide knows again; nothing reads through them.
    CUIShader* cellShader() override { return reinterpret_cast<CUIShader*>(&m_cellToken); }
    CUIShader* gradientShader() override { return reinterpret_cast<CUIShader*>(&m_gradientToken); }
    float getFontAliasSharpness() const override { return m_sharpness; }
    void setFontAliasSharpness(float value) override
    {
        m_sharpness = value;
        m_sharpnessLog.push_back(value);
    }
    // Every sharpness set, in order.
    const std::vector<float>& sharpnessLog() const { return m_sharpnessLog; }

    const std::vector<RecordedDraw>& draws() const { return m_draws; }
    void clear() { m_draws.clear(); }

private:
    ShaderKind kindOf(CUIShader* shader) const
    {
        if (shader == reinterpret_cast<const CUIShader*>(&m_cellToken))
            return ShaderKind::Cell;
        if (shader == reinterpret_cast<const CUIShader*>(&m_gradientToken))
            return ShaderKind::Gradient;
        return ShaderKind::Other;
    }
    void record(AideOp op, CTexture2* texture, ShaderKind shader, const CUIQuad& quad)
    {
        if (!texture) {
            ADD_FAILURE() << "the draw aide was handed no texture (operation " << int(op) << ")";
            return;
        }
        m_draws.push_back(RecordedDraw{op, texture->getName(), shader, quad, (*m_sequence)++});
    }

    int32_t m_ownSequence = 0;
    int32_t* m_sequence;
    char m_cellToken = 0;
    char m_gradientToken = 0;
    float m_sharpness = 0.25f;
    std::vector<float> m_sharpnessLog;
    std::vector<RecordedDraw> m_draws;
};

} // namespace tvtest::ui
