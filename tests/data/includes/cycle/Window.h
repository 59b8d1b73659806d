/*
 * Window holds a Panel by value and needs its full definition.
 */
#pragma once

#include "Panel.h"

struct Window
{
    Panel panel;
};
