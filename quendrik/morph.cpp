/*
 * morph.cpp - the current face between the start face and the target face.
 *
 * Every value moves by (difference x step) / 10, in 16-bit arithmetic with
 * the quotient truncated toward zero, so the current value never overshoots
 * the exact fraction; a flag or a modulus moves the same way as a size.
 */
#include "windows.h"
#include "quendrik.h"

static short Morph(short iOld, short iNew)
{
    short iDiff = Trunc16((long)iNew - iOld);
    short iProd = Trunc16((long)iDiff * iCurFace);

    return Trunc16((long)(iProd / 10) + iOld);
}

static void MorphRect(RECT *pCur, const RECT *pOld, const RECT *pNew)
{
    pCur->left = Morph(pOld->left, pNew->left);
    pCur->top = Morph(pOld->top, pNew->top);
    pCur->right = Morph(pOld->right, pNew->right);
    pCur->bottom = Morph(pOld->bottom, pNew->bottom);
}

void InitMouth(void)
{
    short i;

    curF.iToothInWidth = Morph(oldF.iToothInWidth, newF.iToothInWidth);
    curF.iToothHeight = Morph(oldF.iToothHeight, newF.iToothHeight);
    curF.iNumTeeth = Morph(oldF.iNumTeeth, newF.iNumTeeth);
    curF.iMouthXSpread = Morph(oldF.iMouthXSpread, newF.iMouthXSpread);
    curF.iMouthHeight = Morph(oldF.iMouthHeight, newF.iMouthHeight);
    curF.iMouthMod = Morph(oldF.iMouthMod, newF.iMouthMod);
    curF.iMouthModEq = Morph(oldF.iMouthModEq, newF.iMouthModEq);

    curF.iLEyeHeight = Morph(oldF.iLEyeHeight, newF.iLEyeHeight);
    curF.iLEyeWidth = Morph(oldF.iLEyeWidth, newF.iLEyeWidth);
    MorphRect(&curF.rLPupil, &oldF.rLPupil, &newF.rLPupil);
    curF.iREyeHeight = Morph(oldF.iREyeHeight, newF.iREyeHeight);
    curF.iREyeWidth = Morph(oldF.iREyeWidth, newF.iREyeWidth);
    MorphRect(&curF.rRPupil, &oldF.rRPupil, &newF.rRPupil);

    for (i = 0; i < 4; i++) {
        curF.aptNose[i].x = Morph(oldF.aptNose[i].x, newF.aptNose[i].x);
        curF.aptNose[i].y = Morph(oldF.aptNose[i].y, newF.aptNose[i].y);
    }
}
