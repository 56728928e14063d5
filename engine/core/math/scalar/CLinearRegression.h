#pragma once
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

// A running least-squares line fit.
class CLinearRegression {
public:
    CLinearRegression() = default;

    // Adds one sample and marks the fit stale.
    void addPoint(float x, float y);
    // intercept + slope x, refitting first when the fit is stale. With fewer
    // than three samples, or all x equal, the fit is 0 and estimates are 0.
    float estimateY(float x);
    // Refits when stale and there are more than two samples.
    void compute();
    bool valid() const { return m_valid != 0; }

    int32_t count() const { return m_count; }
    float intercept() const { return m_intercept; }
    float slope() const { return m_slope; }
    float rSquared() const { return m_rSquared; }
    float r() const { return m_r; }
    float standardError() const { return m_standardError; }

private:
    int32_t m_count = 0;
    float m_sumX = 0.0f;
    float m_sumY = 0.0f;
    float m_sumXX = 0.0f;
    float m_sumYY = 0.0f;
    float m_sumXY = 0.0f;
    float m_intercept = 0.0f;
    float m_slope = 0.0f;
    float m_rSquared = 0.0f;
    float m_r = 0.0f;
    float m_standardError = 0.0f;
    uint8_t m_valid = 0;
};

static_assert(sizeof(CLinearRegression) == 48 && std::is_trivially_copyable_v<CLinearRegression>);

// Lua class "CLinearRegression": each instance is owned by its userdata.
// Registers through the registration list.
PA_LUA_CLASS(CLinearRegression, g_CLinearRegressionClassInfo);
extern int32_t g_CLinearRegressionRegistration;
void luaRegisterCLinearRegression(paLuaTableScope& scope);
