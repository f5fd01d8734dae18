/*
 * face.cpp - the face records and random faces.
 *
 * Every proportion of a face is a fraction of the saver window's size r x b,
 * and everything else comes from the random generator, one draw at a time in
 * a fixed order.
 */
#include "windows.h"
#include "quendrik.h"

FACE oldF;
FACE newF;
FACE curF;

/* One value from 0 to n-1.  A window narrower than 16 pixels or without
   height leaves a bound of 0 (or less): such a draw gives 0 and uses up no
   value of the generator, so that it never divides by zero. */
static short RandDraw(short n)
{
    if (n <= 0)
        return 0;
    return (short)(rand() % n);
}

static void SetPupil(RECT *pr, short iLeft, short iTop, short iRight, short iBottom)
{
    pr->left = iLeft;
    pr->top = iTop;
    pr->right = iRight;
    pr->bottom = iBottom;
}

static void InitMouthStyle(FACE *pFace)
{
    switch (RandDraw(6)) {
    case 0:
        pFace->iMouthMod = 6;
        pFace->iMouthModEq = 3;
        pFace->iToothInWidth = 1;
        break;
    case 1:
        pFace->iMouthMod = 40;
        pFace->iMouthModEq = 13;
        pFace->iToothInWidth = 1;
        break;
    case 2:
        pFace->iMouthMod = 2;
        pFace->iMouthModEq = 0;
        pFace->iToothInWidth = 0;
        pFace->iMouthHeight = (short)(RandDraw(15) + 10);
        pFace->iToothHeight = (short)((pFace->iMouthHeight + 8) / 6);
        break;
    default:
        pFace->iMouthMod = RandDraw(40);
        pFace->iMouthModEq = pFace->iMouthMod ? RandDraw(pFace->iMouthMod) : 0;
        break;
    }
}

static void InitLeftPupil(FACE *pFace, short h, short w)
{
    RECT *pr = &pFace->rLPupil;

    switch (RandDraw(6)) {
    case 0:     /* the whole width, an eighth up */
        SetPupil(pr, 0, (short)-(h / 8), w, (short)(h - h / 8));
        break;
    case 1:     /* the whole width, an eighth down */
        SetPupil(pr, 0, (short)(h / 8), w, (short)(h + h / 8));
        break;
    case 2:     /* an eighth narrower on each side, an eighth up */
        SetPupil(pr, (short)(w / 8), (short)-(h / 8), (short)(w - w / 8), (short)(h - h / 8));
        break;
    default:
        switch (RandDraw(4)) {
        case 0:
            SetPupil(pr, 0, 0, (short)(w / 2), (short)(h / 2));
            break;
        case 1:
            SetPupil(pr, (short)(w / 2), 0, w, (short)(h / 2));
            break;
        case 2:
            SetPupil(pr, 0, (short)(h / 2), w, h);
            break;
        default:    /* no width at all: the eye keeps its whole white */
            SetPupil(pr, (short)(w / 2), (short)(h / 2), (short)(w / 2), h);
            break;
        }
        break;
    }
}

static void InitRightEye(FACE *pFace, short h, short w)
{
    const RECT *pl = &pFace->rLPupil;

    pFace->iREyeHeight = h;
    pFace->iREyeWidth = w;
    if (RandDraw(2) == 0)
        pFace->rRPupil = *pl;
    else
        SetPupil(&pFace->rRPupil, (short)(w - pl->right), pl->top, (short)(w - pl->left), pl->bottom);
}

static void InitNose(FACE *pFace)
{
    short k, d;
    short iMid = (short)(r / 2);
    short iSides = (short)(b / 2 + b / 16);

    k = RandDraw((short)(r / 16));      /* half width */
    pFace->aptNose[0].x = iMid;
    pFace->aptNose[0].y = (short)(b / 2 - b / 16);
    pFace->aptNose[1].x = (short)(iMid - k);
    pFace->aptNose[1].y = iSides;

    d = RandDraw(b);
    pFace->aptNose[2].x = iMid;
    pFace->aptNose[2].y = (short)(b / 2 + b / 16 + d / 16 - b / 32);
    pFace->aptNose[3].x = (short)(iMid + k);
    pFace->aptNose[3].y = iSides;
}

void InitFace(FACE *pFace)
{
    short h, w;

    pFace->iToothInWidth = (RandDraw(2) == 0) ? 1 : 0;
    pFace->iNumTeeth = RandDraw(6);
    pFace->iMouthXSpread = (short)(r / 25);
    pFace->iMouthHeight = (short)(RandDraw(25) + 10);
    pFace->iToothHeight = (short)((pFace->iMouthHeight + 8) / 6);
    InitMouthStyle(pFace);

    pFace->iLEyeHeight = (short)(r / 4);
    pFace->iLEyeWidth = (short)(r / 4);
    h = pFace->iLEyeHeight;
    w = pFace->iLEyeWidth;
    InitLeftPupil(pFace, h, w);
    InitRightEye(pFace, h, w);
    InitNose(pFace);
}
