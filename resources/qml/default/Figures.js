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

// A figure as a number: a number, or the text of a decimal number as the
// services write it (space around it allowed); NaN for anything else,
// which JavaScript would otherwise make a number of too ("" and " " 0,
// true 1, [5] 5, "0x1A" 26).
var decimalText = /^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/

function number(value) {
    if (typeof value === "number")
        return value
    if (typeof value === "string" && decimalText.test(value))
        return Number(value)
    return NaN
}

function known(value, low, high) {
    var figure = number(value)
    return isFinite(figure) && figure >= low && figure <= high
}

// A whole count, or unknown.
function count(value) {
    var figure = number(value)
    return known(figure, 0, maxCount) && Math.floor(figure) === figure ? String(figure) : unknown
}

// A number rounded to whole units, or unknown.
function whole(value, low, high) {
    return known(value, low, high) ? String(Math.round(number(value))) : unknown
}

// A number with one decimal in the locale's form, or unknown.
function decimal(value, low, high, locale) {
    return known(value, low, high) ? number(value).toLocaleString(locale, "f", 1) : unknown
}
