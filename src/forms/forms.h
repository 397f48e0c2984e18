// Everything a form's unit needs of the form layer.
#pragma once

#include "application.h"
#include "control_slot.h"
#include "button.h"
#include "edit.h"
#include "events.h"
#include "exception.h"
#include "form.h"
#include "form_description.h"
#include "label.h"
#include "setting_values.h"
