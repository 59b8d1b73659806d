/*
 * Declares Panel without including anything, so Window.h can embed it.
 */
#pragma once

struct Panel
{
    void paint();
};
