// The built-in pixel programs: the group's diffuse colour, the interpolated
// colour, the default texture, or the texture times the colour.
#if defined(TEXTURED) && defined(PRELIT)
float4 main(float4 colour : COLOR0, float2 uv : TEXCOORD0, uniform sampler2D defaultTexture : register(s0)) : COLOR
{
    return tex2D(defaultTexture, uv) * colour;
}
#elif defined(TEXTURED)
float4 main(float2 uv : TEXCOORD0, uniform sampler2D defaultTexture : register(s0)) : COLOR
{
    return tex2D(defaultTexture, uv);
}
#elif defined(PRELIT)
float4 main(float4 colour : COLOR0) : COLOR
{
    return colour;
}
#else
float4 main(uniform float4 diffuse) : COLOR
{
    return float4(diffuse.rgb, 1);
}
#endif
