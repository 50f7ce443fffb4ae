import { describe, expect, it } from "vitest";
import { filledTemplate, templateParts } from "./nativeText";

describe("native texts read by their templates", () => {
  it.each([
    ["a `{}` b `{}`: {}", "a `x` b `y`: z: `w`", ["x", "y", "z: `w`"]],
    ["{}", "", [""]],
    ["нет частей", "нет частей", []],
    ["(.*) [x]? {}", "(.*) [x]? $1", ["$1"]],
    ["строки: {}", "строки: первая\nвторая", ["первая\nвторая"]],
    ["a {} b", "a b", null],
    ["a {} b", "a  b!", null],
    ["нет частей", "нет частей.", null],
  ])("%j over %j gives %j", (template, text, parts) => {
    expect(templateParts(template, text)).toEqual(parts);
  });

  it("letter case aside, as the page shows a native text with its first letter upper-cased; the parts as they stand", () => {
    expect(templateParts("настройки: `{}`", "Настройки: `Mtu`")).toEqual(["Mtu"]);
    expect(templateParts("настройки: {}", "НАСТРОЙКИ: x")).toEqual(["x"]);
    expect(templateParts("настройки: {}", "Настроики: x")).toBeNull();
  });

  it("filling a template in and reading it back gives the parts", () => {
    const template = "invalid args `{}` for command `{}`: {}";
    const text = filledTemplate(template, "settings", "save_settings", "`mtu`: {} and $& stay");
    expect(text).toBe("invalid args `settings` for command `save_settings`: `mtu`: {} and $& stay");
    expect(templateParts(template, text)).toEqual(["settings", "save_settings", "`mtu`: {} and $& stay"]);
  });
});
