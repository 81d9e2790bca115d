#!/usr/bin/env python3
"""Expected motor data of the type-plate cases of typeplate_test.cpp,
computed in double precision from the type-plate formulas, independently of
the drive's single-precision code. Prints the rows of the test's table:

    python3 tests/drive/ident/typeplate_reference.py
"""
import math

SQRT2, SQRT3 = math.sqrt(2.0), math.sqrt(3.0)


def induction(tp):
    n, i, u = tp[979], tp[986], tp[977]
    cos_phi = tp[989] if 989 in tp else 1.0 - (tp[988] / i) ** 2
    sin_phi = math.sin(math.acos(cos_phi))
    f = tp[990] if 990 in tp else 1.05 * n * tp[976] / 60.0
    p = tp[976] if 976 in tp else int(60.0 * f / n)
    j = i * SQRT2 * math.sqrt(1.0 - cos_phi)
    im = tp[988] if 988 in tp else j * 0.7071068
    iq = math.sqrt(max(0.0, 2.0 * i * i - j * j))
    ws = 2.0 * math.pi * (f - n * p / 60.0)
    w = 2.0 * math.pi * f
    x1 = u * (sin_phi - cos_phi * j / iq) / (i * SQRT3)
    g = u * SQRT2 / (j * SQRT3) - x1
    sigma = x1 / g
    r = ws * j * g / (w * iq)
    lm = g / w
    ls = lm / math.sqrt(1.0 - sigma) - lm
    ipk = tp[987] if 987 in tp else im * math.sqrt(1.0 + 1.0 / sigma ** 2)
    k = 3.0 * p * lm * lm * im / (lm + ls)
    rated_torque = tp[982] if 982 in tp else math.sqrt(i * i - im * im) * k
    peak_torque = tp[983] if 983 in tp else math.sqrt(ipk * ipk - im * im) * k
    out = {30: 1, 47: p, 48: u, 57: i, 50: n, 51: tp.get(980, 2.0 * n), 56: tp.get(985, i),
           60: r, 76: r, 78: lm, 61: ls, 77: ls, 79: im, 58: ipk, 53: rated_torque,
           54: peak_torque, 49: tp.get(978, 0.0), 63: 0.0, 989: cos_phi, 990: f,
           972: tp.get(972, 50.0), 'sigma': sigma}
    # The drive's own torque constant of an induction motor (its motor
    # initialisation writes ParID 55): 3 p Lm^2 Im / (Lm + Lr) = K.
    out[55] = k
    return out


def synchronous(tp):
    n, i, u, p = tp[979], tp[986], tp[977], tp[976]
    kt = tp[984] if 984 in tp else tp[982] / i
    ke = tp[978] if 978 in tp else kt * 60.46
    f = n * p / 60.0
    w = 2.0 * math.pi * f
    up = u * math.sqrt(2.0 / 3.0)
    e = kt * w * SQRT2 / (3.0 * p)
    h = (up - e) ** 2 / up ** 2
    qa = 2.0 * i * i * (1.0 + h * h)
    qb = 2.0 * SQRT2 * i * h * e / w
    qc = (e * e - up * up) / (w * w)
    ls = 2.0 * (math.sqrt(qb * qb - 4.0 * qa * qc) - qb) / (2.0 * qa)
    return {30: 2, 47: p, 48: u, 57: i, 50: n, 51: tp.get(980, 2.0 * n), 56: tp.get(985, i),
            53: tp[982], 54: tp[983], 58: tp[987], 55: kt, 49: ke, 990: f, 61: ls, 60: ls * h * w}


def common(tp, out):
    out[52] = tp.get(981, out[53])
    out[59] = tp[974] if 974 in tp else tp[986] * 0.05266169 * math.sqrt(tp.get(1283, 0.0))
    return out


CASES = {
    'InductionWithPowerFactor': {975: 1, 986: 10.0, 977: 400.0, 979: 1450.0, 989: 0.82, 976: 2, 1283: 100.0},
    'InductionWithoutPowerFactor': {975: 1, 986: 10.0, 977: 400.0, 979: 1450.0, 988: 4.0, 990: 50.0,
                                    976: 2, 980: 3000.0, 985: 12.0},
    'InductionWithoutPolePairs': {975: 1, 986: 7.5, 977: 380.0, 979: 960.0, 989: 0.78, 990: 50.0,
                                  981: 40.0, 974: 1.5},
    'SynchronousWithTorqueConstant': {975: 2, 986: 5.0, 977: 400.0, 979: 3000.0, 976: 3, 982: 6.0,
                                      983: 18.0, 987: 15.0, 984: 1.3, 1283: 4.0},
    'SynchronousWithoutTorqueConstant': {975: 2, 986: 5.0, 977: 400.0, 979: 3000.0, 976: 3, 982: 6.0,
                                         983: 18.0, 987: 15.0, 978: 70.0},
}

if __name__ == '__main__':
    for name, tp in CASES.items():
        out = common(tp, induction(tp) if tp[975] == 1 else synchronous(tp))
        print(f'// {name}')
        print('  given: ' + ', '.join(f'{{{k}, {v!r}}}' for k, v in tp.items()))
        print('  expected: ' + ', '.join(f'{{{k}, {v:.9g}}}' for k, v in out.items() if k != 'sigma'))
        if 'sigma' in out:
            print(f'  sigma: {out["sigma"]:.9g}')
