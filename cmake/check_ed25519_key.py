#!/usr/bin/env python3
"""Checks an Ed25519 public key before a build takes it as its release key.

Usage: check_ed25519_key.py HEX    (the 32-byte key as 64 hexadecimal digits)

A key can be trusted only when it is the canonical encoding of a point on the curve that lies
in the group of prime order L, as every key made from a private one does. Anything else lets
signatures be made without the private key, or lets one signature be read two ways:

- a point of small order (the all-zero key, the identity and the other six): [k]A takes at most
  eight values whatever the message, so R = identity, S = 0 verifies for a share of all
  messages under verifiers that do not refuse such keys (OpenSSL does not);
- a point with a small-order part (not in the prime-order group): verifiers that multiply by
  the cofactor and those that do not disagree about its signatures;
- a second encoding of a point (y not below p, or x = 0 with its sign bit set), or no point.

Prints nothing and exits 0 for a good key; prints why the key is refused and exits 1 otherwise.
The arithmetic is plain modular arithmetic on Python's integers: slow, and only ever run on
the build's one public key.
"""
import sys

P = 2**255 - 19
L = 2**252 + 27742317777372353535851937790883648493
D = -121665 * pow(121666, P - 2, P) % P
SQRT_M1 = pow(2, (P - 1) // 4, P)
IDENTITY = (0, 1)


def inverse(a):
    return pow(a, P - 2, P)


def add(a, b):
    # The twisted Edwards addition law (a = -1); it is complete, so doubling and the identity
    # need no cases of their own.
    (x1, y1), (x2, y2) = a, b
    t = D * x1 * x2 * y1 * y2 % P
    return ((x1 * y2 + y1 * x2) * inverse(1 + t) % P, (y1 * y2 + x1 * x2) * inverse(1 - t) % P)


def multiply(k, point):
    result = IDENTITY
    while k:
        if k & 1:
            result = add(result, point)
        point = add(point, point)
        k >>= 1
    return result


def decode(key):
    """The point a 32-byte key encodes, or the reason it encodes none (RFC 8032, 5.1.3)."""
    y = int.from_bytes(key, "little")
    sign = y >> 255
    y &= (1 << 255) - 1
    if y >= P:
        return None, "it is not the canonical encoding of a point (y is not below 2^255 - 19)"
    x2 = (y * y - 1) * inverse(D * y * y + 1) % P
    x = pow(x2, (P + 3) // 8, P)
    if (x * x - x2) % P != 0:
        x = x * SQRT_M1 % P
    if (x * x - x2) % P != 0:
        return None, "it is not a point on the curve"
    if x == 0 and sign:
        return None, "it is not the canonical encoding of a point (x is 0 but its sign bit is set)"
    if x & 1 != sign:
        x = P - x
    return (x, y), None


def refusal(hex_key):
    try:
        key = bytes.fromhex(hex_key)
    except ValueError:
        return "it is not hexadecimal"
    if len(key) != 32:
        return "it is not 32 bytes long"
    point, reason = decode(key)
    if point is None:
        return reason
    if multiply(8, point) == IDENTITY:
        return "it is a point of small order, under which anyone can make a signature"
    if multiply(L, point) != IDENTITY:
        return "it is not in the prime-order group (it has a small-order part)"
    return None


def main():
    if len(sys.argv) != 2:
        print("usage: check_ed25519_key.py HEX")
        return 2
    reason = refusal(sys.argv[1])
    if reason is None:
        return 0
    print(reason)
    return 1


if __name__ == "__main__":
    sys.exit(main())
