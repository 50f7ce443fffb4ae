export * from "./rules";
export { useNow } from "./useNow";
export * from "./badges";
export { NameText } from "./NameText";
