.pragma library

// The figures the partner's services send (distances, heights, speeds,
// durations, counts) are shown only when they are finite numbers within
// what a ski day can have; any other ("nan", "inf", a negative count, a
// distance of three hundred digits) shows as unknown.
var unknown = "?"

// Bounds, generous for any ski area and day.
var maxDistance = 1e7    // metres
var minHeight = -500     // metres above sea level
var maxHeight = 9000
var maxClimb = 1e6       // metres up or down in a day
var maxSpeed = 1000      // km/h
var maxMinutes = 1e6
var maxCount = 1e6

function known(value, low, high) {
    if (value === null || value === undefined || value === "")
        return false
    var number = Number(value)
    return isFinite(number) && number >= low && number <= high
}

// A whole count, or unknown.
function count(value) {
    return known(value, 0, maxCount) && Math.floor(Number(value)) === Number(value) ? String(Number(value)) : unknown
}

// A number rounded to whole units, or unknown.
function whole(value, low, high) {
    return known(value, low, high) ? String(Math.round(Number(value))) : unknown
}

// A number with one decimal in the locale's form, or unknown.
function decimal(value, low, high, locale) {
    return known(value, low, high) ? Number(value).toLocaleString(locale, "f", 1) : unknown
}
