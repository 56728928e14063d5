#pragma once
// Brackets one draw of immediate geometry: binds a shader instance's
// program and parameters for one pass while it lives and ends the pass
// when it goes. A scope that could not begin keeps its status and lets the
// batch be filled; the batch's end then draws nothing.
#include <cstdint>

class PCameraNode;
class PRenderInterface;
class PShader;
class PShaderInstance;
struct PRenderContext;

class paShaderDrawScope {
public:
    enum Status : int32_t {
        kReady = 0,
        kNoProgram = 5,     // the render interface has no program for the group
        kNoShaderGroup = 7, // the shader instance has none
        kPassFailed = 9,    // pass 0 did not set up
        kNoPassState = 13,  // no pass state could be begun
        kBeginRefused = 24, // the program refused to begin
    };

    // passIndex -1 enables every pass of the camera's pass state.
    paShaderDrawScope(PRenderInterface* renderInterface, PCameraNode* camera, PShaderInstance* shaderInstance,
                      int32_t passIndex);
    ~paShaderDrawScope();
    paShaderDrawScope(const paShaderDrawScope&) = delete;
    paShaderDrawScope& operator=(const paShaderDrawScope&) = delete;

    int32_t getStatus() const { return m_status; }
    bool isReady() const { return m_status == kReady; }
    PRenderInterface* getRenderInterface() const { return m_renderInterface; }
    PShaderInstance* getShaderInstance() const { return m_shaderInstance; }
    PShader* getProgram() const { return m_program; }
    PRenderContext* getPassState() const { return m_passState; }

private:
    PRenderInterface* m_renderInterface;
    PRenderContext* m_passState = nullptr;
    PShaderInstance* m_shaderInstance;
    PShader* m_program = nullptr;
    int32_t m_status = kReady;
    bool m_begun = false;
    bool m_passBegun = false;
};
