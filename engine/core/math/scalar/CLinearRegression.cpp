/*
 * Fits a line from running sums, so the samples themselves are not stored. addPoint only updates
 * the sums and clears m_valid; compute turns them into coefficients, and estimateY calls it while
 * the flag is clear. A fit that cannot be made leaves the flag at 0, so the next estimate tries
 * again.
 */
#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/core/math/scalar/CLinearRegression.h"
#include "engine/luabind/paLuaBind.h"

#include <cmath>

void CLinearRegression::addPoint(float x, float y)
{
    ++m_count;
    m_sumX += x;
    m_sumY += y;
    m_sumXX += x * x;
    m_sumYY += y * y;
    m_sumXY += x * y;
    m_valid = 0;
}

void CLinearRegression::compute()
{
    if (m_valid)
        return;
    if (m_count > 2) {
        const float n = float(m_count);
        // The spread of x scaled by n squared: x = 0, 1, 2 gives 5 * 3 - 3 * 3 = 6. Near 0 no
        // slope can be determined.
        const float d = m_sumXX * n - m_sumX * m_sumX;
        if (std::fabs(d) > kGeometryEpsilon) {
            m_slope = (m_sumXY * n - m_sumY * m_sumX) / d;
            m_intercept = (m_sumY - m_slope * m_sumX) / n;
            const float sxy = m_sumXY - m_sumY * m_sumX / n;
            const float syy = m_sumYY - m_sumY * m_sumY / n;
            m_rSquared = m_slope * sxy / syy;
            m_r = std::sqrt(m_rSquared);
            // Two coefficients are fitted, leaving n - 2 degrees of freedom; the count test keeps
            // that at 1 or more.
            m_standardError = std::sqrt((syy - m_slope * sxy) / (n - 2.0f));
            m_valid = 1;
            return;
        }
    }
    m_intercept = 0.0f;
    m_slope = 0.0f;
    m_rSquared = 0.0f;
    m_r = 0.0f;
    m_standardError = 0.0f;
    m_valid = 0;
}

float CLinearRegression::estimateY(float x)
{
    if (!m_valid)
        compute();
    return m_intercept + m_slope * x;
}

// ---------------------------------------------------------------- Lua class "CLinearRegression"

paLuaClassInfo g_CLinearRegressionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCLinearRegression, g_CLinearRegressionRegistration);

void luaRegisterCLinearRegression(paLuaTableScope& scope)
{
    luaBeginClass<CLinearRegression>(scope, "CLinearRegression")
        .ownedConstructor<>()
        .method("addPoint", +[](CLinearRegression& fit, const vec2& p) { fit.addPoint(p.x, p.y); })
        .method("estimateY", &CLinearRegression::estimateY)
        .property("valid", &CLinearRegression::valid);
}
