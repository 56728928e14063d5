// Bound for passes with a vertex program only: every pixel is (0, 0, 0, 0).
float4 main() : COLOR
{
    return float4(0, 0, 0, 0);
}
