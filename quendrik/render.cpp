/*
 * render.cpp - one frame of the animation.
 *
 * A frame paints the four features of curF as regions in one palette shade.
 * The shade walks 4, 3, 2, 1, 0, 0, 1, 2, 3, 4 and round again; at each 0
 * the screen is cleared and the morph takes a step, so the new shapes appear
 * while the face is drawn in black.  Between two steps every frame paints
 * the same shapes over the last ones and only the shade changes.
 */
#include "windows.h"
#include "quendrik.h"

#define GLOW_DARKEST    0
#define GLOW_BRIGHTEST  4
#define MORPH_STEPS     10
#define MOUTH_COLUMNS   10      /* columns -10 to 10 around the centre line */
#define TOOTH_COLUMNS   9       /* teeth stand only where abs(column) < 9 */

/* ---- the mouth outline ---- */

/* The centre of the upper lip. */
static short LipCentre(void)
{
    return Trunc16(b / 2 + b / 6);
}

static short MouthX(const FACE *pFace, short f)
{
    return Trunc16(r / 2 + (long)f * pFace->iMouthXSpread);
}

static short UpperLip(short f)
{
    return Trunc16((long)LipCentre() - (long)f * f);
}

static short UpperTooth(const FACE *pFace, short f)
{
    return Trunc16((long)LipCentre() + (long)(10 - abs(f)) * pFace->iToothHeight - (long)f * f);
}

/* The lower lip rises by H f^2 / 10, the product cut before the division. */
static short LowerLipDrop(const FACE *pFace, short f)
{
    return (short)(Trunc16((long)pFace->iMouthHeight * f * f) / 10);
}

static short LowerLip(const FACE *pFace, short f)
{
    return Trunc16((long)LipCentre() + 10L * pFace->iMouthHeight - 100 - LowerLipDrop(pFace, f));
}

/* Lower teeth are longer than upper ones: 12 - |f| units against 10 - |f|. */
static short LowerTooth(const FACE *pFace, short f)
{
    return Trunc16((long)LipCentre() + 10L * pFace->iMouthHeight - 100
                   - (long)(12 - abs(f)) * pFace->iToothHeight - LowerLipDrop(pFace, f));
}

/* The modulus is tested first, so a face without teeth divides by nothing. */
static BOOL IsTooth(const FACE *pFace, short x, short iOffset)
{
    if (pFace->iMouthMod == 0)
        return FALSE;
    if ((x + iOffset) % pFace->iMouthMod != pFace->iMouthModEq)
        return FALSE;
    return abs(x) < TOOTH_COLUMNS;
}

static void AddPoint(POINT *apts, short *pi, short x, short y)
{
    apts[*pi].x = x;
    apts[*pi].y = y;
    (*pi)++;
}

/* Fills apts with the mouth of pFace, along the upper lip from left to right
   and back along the lower lip; returns the number of points.  A tooth is a
   notch: a flat one replaces its column by the tooth tips of both
   neighbours, a pointed one by its own tip.  Upper and lower teeth are
   staggered by the different offsets of their column test. */
short BuildMouthOutline(const FACE *pFace, POINT *apts)
{
    short i = 0;
    short x;

    for (x = -MOUTH_COLUMNS; x <= MOUTH_COLUMNS; x++) {
        if (!IsTooth(pFace, x, 10)) {
            AddPoint(apts, &i, MouthX(pFace, x), UpperLip(x));
        } else if (pFace->iToothInWidth) {
            AddPoint(apts, &i, MouthX(pFace, (short)(x - 1)), UpperTooth(pFace, (short)(x - 1)));
            AddPoint(apts, &i, MouthX(pFace, (short)(x + 1)), UpperTooth(pFace, (short)(x + 1)));
        } else {
            AddPoint(apts, &i, MouthX(pFace, x), UpperTooth(pFace, x));
        }
    }
    for (x = MOUTH_COLUMNS; x >= -MOUTH_COLUMNS; x--) {
        if (!IsTooth(pFace, x, 30)) {
            AddPoint(apts, &i, MouthX(pFace, x), LowerLip(pFace, x));
        } else if (pFace->iToothInWidth) {
            AddPoint(apts, &i, MouthX(pFace, (short)(x + 1)), LowerTooth(pFace, (short)(x + 1)));
            AddPoint(apts, &i, MouthX(pFace, (short)(x - 1)), LowerTooth(pFace, (short)(x - 1)));
        } else {
            AddPoint(apts, &i, MouthX(pFace, x), LowerTooth(pFace, x));
        }
    }
    return i;
}

/* ---- the features ---- */

static void PaintEye(HDC hDC, short eye_x, short w, short h, const RECT *p)
{
    short iTop = (short)(b / 8);
    HRGN hrgnResult, hrgnEye, hrgnPupil;

    hrgnResult = CreateRectRgn(0, 0, 0, 0);
    hrgnEye = CreateEllipticRgn(eye_x, iTop, eye_x + w, iTop + h);
    hrgnPupil = CreateEllipticRgn(eye_x + p->left, iTop + p->top, eye_x + p->right, iTop + p->bottom);
    CombineRgn(hrgnResult, hrgnEye, hrgnPupil, RGN_DIFF);
    SelectObject(hDC, hrgnResult);
    PaintRgn(hDC, hrgnResult);
    DeleteObject(hrgnEye);
    DeleteObject(hrgnPupil);
    DeleteObject(hrgnResult);
}

static void PaintEyes(HDC hDC)
{
    short eye_x;

    eye_x = Trunc16(r / 4 - curF.iLEyeWidth / 2);
    PaintEye(hDC, eye_x, curF.iLEyeWidth, curF.iLEyeHeight, &curF.rLPupil);
    /* Both eyes are placed by the left eye's width. */
    eye_x = Trunc16((long)(r / 4) * 3 - curF.iLEyeWidth / 2);
    PaintEye(hDC, eye_x, curF.iREyeWidth, curF.iREyeHeight, &curF.rRPupil);
}

static void PaintNose(HDC hDC)
{
    HRGN hrgn;

    hrgn = CreatePolygonRgn(curF.aptNose, 4, WINDING);
    SelectObject(hDC, hrgn);
    PaintRgn(hDC, hrgn);
    DeleteObject(hrgn);
}

/* The mouth is the one feature whose drawing is checked: when its polygon
   cannot be made, selected or painted, a plain ellipse stands in for it. */
static void PaintMouth(HDC hDC)
{
    POINT apts[MOUTH_POINTS];
    short i, rc, S, c;
    HRGN hrgn;

    i = BuildMouthOutline(&curF, apts);

    rc = 0;
    hrgn = CreatePolygonRgn(apts, i, WINDING);
    if (!hrgn) {
        rc = 1;
    } else {
        if (!SelectObject(hDC, hrgn))
            rc = 1;
        if (!PaintRgn(hDC, hrgn))
            rc = 1;
        DeleteObject(hrgn);
    }

    if (rc) {
        S = curF.iMouthXSpread;
        c = LipCentre();
        hrgn = CreateEllipticRgn(r / 2 - 3 * S, c, r / 2 + 3 * S, c + b / 6);
        if (hrgn) {
            SelectObject(hDC, hrgn);
            PaintRgn(hDC, hrgn);
            DeleteObject(hrgn);
        }
    }
}

/* ---- the frame ---- */

static void MorphStep(HDC hDC)
{
    iCurRep = GLOW_DARKEST;
    iCurRepAdd = (short)abs(iCurRepAdd);
    FillRect(hDC, &screen_rect, (HBRUSH)GetStockObject(BLACK_BRUSH));
    iCurFace++;
    if (iCurFace >= MORPH_STEPS) {
        oldF = newF;
        InitFace(&newF);
        iCurFace = 0;
    }
    InitMouth();
}

void MoveImage(HWND hWnd)
{
    HDC hDC;
    COLORREF cref;
    HBRUSH hBrush, hOldBrush;

    hDC = GetDC(hWnd);

    /* A common DC keeps nothing from one frame to the next: the palette is
       selected every time, but realized only once. */
    if (!iHasRealized) {
        SelectPalette(hDC, hpal, FALSE);
        RealizePalette(hDC);
        iHasRealized = 1;
    }
    SelectPalette(hDC, hpal, FALSE);

    cref = PALETTEINDEX(iCurRep);
    iCurRep = Trunc16((long)iCurRep + iCurRepAdd);
    if (iCurRep < GLOW_DARKEST)
        MorphStep(hDC);
    if (iCurRep > GLOW_BRIGHTEST) {
        iCurRep = GLOW_BRIGHTEST;
        iCurRepAdd = (short)-abs(iCurRepAdd);
    }

    hBrush = CreateSolidBrush(cref);
    hOldBrush = (HBRUSH)SelectObject(hDC, hBrush);

    PaintEyes(hDC);
    PaintNose(hDC);
    PaintMouth(hDC);

    SelectClipRgn(hDC, 0);
    SelectObject(hDC, hOldBrush);
    DeleteObject(hBrush);
    ReleaseDC(hWnd, hDC);
}
