"""A real as orbilla writes it, for the files the companion writes in
orbilla's own form."""

SIGNIFICANT_DIGITS = 18   # orbilla writes at most 18 significant digits, then zeros


def orbilla_real(value: float, width: int, decimals: int) -> str:
    """A real as orbilla writes it: fixed notation rounded to `decimals`,
    right-aligned in at least `width` characters, digits beyond the 18th
    significant one written as 0, scientific notation from 1e36."""
    if abs(value) >= 1e36:
        return f"{value:{width}.{decimals}e}"
    text = f"{value:.{decimals}f}"
    if sum(ch.isdigit() for ch in text.lstrip("-0.")) > SIGNIFICANT_DIGITS:
        digits, exponent = f"{abs(value):.{SIGNIFICANT_DIGITS - 1}e}".split("e")
        digits = digits.replace(".", "")
        power = int(exponent)
        # Digit of 10**k for k from the highest down to -decimals.
        whole = "".join(digits[power - k] if 0 <= power - k < SIGNIFICANT_DIGITS else "0"
                        for k in range(max(power, 0), -1, -1))
        part = "".join(digits[power - k] if 0 <= power - k < SIGNIFICANT_DIGITS else "0"
                       for k in range(-1, -decimals - 1, -1))
        text = ("-" if value < 0 else "") + whole + ("." + part if decimals > 0 else "")
    return text.rjust(width)
