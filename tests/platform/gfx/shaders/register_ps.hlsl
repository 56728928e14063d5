// The pixel program of the register tests: the register REG, or the
// interpolated colour under PASS_COLOUR.
float4 value : register(REG);

float4 main(float4 colour : COLOR0) : COLOR
{
#ifdef PASS_COLOUR
    return colour;
#else
    return value;
#endif
}
